#include <gtest/gtest.h>

#include "public_hub/hub_norm.h"

namespace vm::hub_db {
namespace {

struct NormCase {
  QString (*fn)(const QString&);
  const char* in;
  const char* out;
};

TEST(HubNorm, NormalisersTable) {
  const NormCase cases[] = {
      {&norm_industry, "通用设备制造业（C34）；细分…", "通用设备制造业"},
      {&norm_industry, "批发和零售业（国标门类）；批发业…", "批发和零售业"},
      {&norm_industry, "仪器仪表制造业/专用设备制造业", "仪器仪表制造业"},
      {&norm_industry, "", "未分类"},
      {&norm_industry, " \t\u3000 ", "未分类"},
      {&norm_industry, "（C34）制造", "未分类"},
      {&norm_industry, "\u3000制造、加工，服务\u00a0", "制造、加工，服务"},
      {&norm_industry, "机械 | 其他", "机械"},
      {&ident_kind, "代理与贸易", "代理商"},
      {&ident_kind, "贸易兼制造", "贸易商"},
      {&ident_kind, "生产厂商", "厂家"},
      {&ident_kind, "工厂直营", "其他"},
      {&ident_kind, "", "其他"},
      {&norm_province, "江苏省", "江苏"},
      {&norm_province, " 江苏 ", "江苏"},
      {&norm_province, "省", "省"},
      {&norm_province, "新疆维吾尔自治区", "新疆"},
      {&norm_province, "广西壮族自治区", "广西"},
      {&norm_province, "香港特别行政区", "香港"},
      {&norm_province, "上海市", "上海"},
      {&norm_province, "江苏 省", "江苏 "},
      {&norm_city, "温州", "温州"},
      {&norm_city, "嘉兴市", "嘉兴"},
      {&norm_city, "延边朝鲜族自治州", "延边朝鲜族"},
      {&norm_city, "阿里地区", "阿里"},
      {&norm_city, "市", "市"},
  };
  for (const NormCase& c : cases) {
    EXPECT_EQ(c.fn(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
  }
}

TEST(HubNorm, ShowScopeTable) {
  const std::pair<const char*, QStringList> cases[] = {
      {"[海外]德国展 | 【国内】上海展", {QStringLiteral("海外"), QStringLiteral("国内")}},
      {"【国内】广交会 | [海外]汉诺威", {QStringLiteral("海外"), QStringLiteral("国内")}},
      {"参加过 [国内] 展会", {QStringLiteral("国内")}},
      {"[海外】混搭", {}},
      {"", {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(show_scope(QString::fromUtf8(in)), out) << in;
}

TEST(HubNorm, SplitTable) {
  const std::pair<QString, QStringList> cases[] = {
      {QStringLiteral("CE认证、UL认证 | ISO9001"), {QStringLiteral("CE认证、UL认证"), QStringLiteral("ISO9001")}},
      {QStringLiteral("泵、阀、管件"), {QStringLiteral("泵"), QStringLiteral("阀"), QStringLiteral("管件")}},
      {QStringLiteral("一整句"), {QStringLiteral("一整句")}},
      {QStringLiteral("甲\r\n乙\r丙\n丁\u2028戊"),
       {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙"), QStringLiteral("丁"), QStringLiteral("戊")}},
      {QStringLiteral(" | |  | "), {}},
      {QStringLiteral("甲｜乙"), {QStringLiteral("甲｜乙")}},
      {QStringLiteral("甲 | 甲"), {QStringLiteral("甲"), QStringLiteral("甲")}},
      {QString(), {}},
      {QStringLiteral("\u3000"), {}},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(_split(in), out) << in.toStdString();
}

TEST(HubNorm, LongAndBrokenTextDoesNotFail) {
  const QString longer(10000, QChar(0x6CF5));
  EXPECT_EQ(norm_industry(longer), longer);
  EXPECT_EQ(_split(longer).size(), 1);
  const QString broken = QString::fromUtf8("\xff\xfe制造\xc3");
  EXPECT_EQ(ident_kind(broken), QStringLiteral("厂家"));
  EXPECT_FALSE(norm_industry(broken).isEmpty());
}

}  // namespace
}  // namespace vm::hub_db
