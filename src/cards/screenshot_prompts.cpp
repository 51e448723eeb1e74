/*
 * Builds the requests sent to the vision model and the text model, and reads a plain transcript
 * answer back into a record. The caller's mode selects the vision prompt, which is packed with the
 * image as one content list. The answer is then either filtered line by line into a `chat`-only
 * record, or its text is appended to a second-stage prompt chosen by customer kind. The fixed
 * texts are function-local statics, built once on first use and only read afterwards, so
 * concurrent worker threads can share them.
 */
#include "cards/screenshot_prompts.h"

#include <QStringList>
#include <stdexcept>

#include "ai/ai_gateway.h"
#include "cards/recognition_record.h"
#include "core/digest.h"
#include "core/log.h"
#include "core/text.h"
#include "transcript/chat_normalize.h"

namespace vm {
namespace {

// Puts newlines only between the lines, so a prompt ends without one and whatever is appended must
// bring its own break.
QString joined(const QStringList& lines) { return lines.join(QLatin1Char('\n')); }

// The two leading newlines end the prompt's last line and leave a blank one, keeping the rules
// apart from the recognised text.
const QString SECOND_STAGE_HEADER = QStringLiteral("\n\n【OCR提取的文字如下】\n");

}  // namespace

// Speakers are tagged 【客户】 or 【销售】 here, while the second-stage prompts ask for "客户: " and "销售: ",
// so code reading `chat` has to cope with both forms.
QString ocr_fields_prompt() {
  // In the closing rule, `\\n` reaches the model as a backslash and an n: it must see the escape
  // itself, not a line break.
  static const QString prompt = joined({
      QStringLiteral("你是微信截图信息提取专家，只做“照抄”，不做推断、不做补全。"),
      QStringLiteral("请分析截图（可能是聊天记录，也可能是微信名片/资料卡）。"),
      QStringLiteral("必须严格遵守以下死律："),
      QStringLiteral("1. 【只看图，不编造】：截图里没有的信息一律留空；禁止用示例文字填字段（如“X型号/Y型号”“某公司”），禁止编造对话。"),
      QStringLiteral("2. 【角色判定】：聊天截图中，左侧白色气泡是客户，右侧绿色气泡是销售（我方）；销售说的话绝不能算成客户的话。"),
      QStringLiteral("3. 【系统提示不提取】：“我通过了你的朋友验证请求”“以上是打招呼的消息”“现在可以开始聊天了”“已添加对方为朋友”以及单独的时间戳，既不提取，也不算对话。"),
      QStringLiteral("4. 【资料卡字段】：备注通常是“日期 + 姓名 + 公司”，要拆出姓名和公司；昵称里的品牌可以放进 brand，但绝不能把整个昵称当成 name。"),
      QStringLiteral("5. 【顶部标题即客户】：聊天界面顶部标题通常是“日期 + 姓名 + 公司/品牌”，name 和 company 从这里取；只要有标题，company 必须以标题为准。"),
      QStringLiteral("6. 【一切物料按气泡归属判断是谁的】：右侧绿色气泡里的物料是销售发的，里面的公司名绝不是客户的公司；左侧白色气泡里的物料是客户发的，里面的公司名才是客户的，可以放进 company 或 entities；名片、小程序卡片、海报、展位图以及其他任何物料都按此判断。"),
      QStringLiteral("7. 【优先级】：顶部标题 > 客户（左侧）发的物料 > 聊天正文 > 销售（右侧）发的内容。"),
      QStringLiteral("8. 【输出格式】：只输出合法 JSON，不要代码块，只输出一个对象，键依次为 name、company、full_name、phone、wechat、tags、brand（均为字符串）、entities（数组）、chat（字符串）；entities 只放备注、描述或全称里带“有限公司/股份/厂/店/中心/集团”后缀的公司名，不要重复，没有就给空数组；没有真实对话时，chat 必须是空字符串。"),
      QStringLiteral("【chat 格式死律】：chat 的每一行必须以【客户】、【销售】、【系统】或【不清】开头。角色按以下顺序判定：① 气泡位置和颜色（左侧白色=客户，右侧绿色=销售）；② 头像或昵称在左边还是右边；③ 语义（自称“主办方/我们展/我方公司”、报价、承诺、约时间的是销售；问价、犹豫、要资料、问“合作哪一块”的是客户）；④ 仍然判断不了就标【不清】，禁止按一问一答轮流猜角色。时间戳行、系统提示（打招呼、朋友验证、撤回消息）以及语音、图片、文件占位一律标【系统】，不属于任何一方，也绝不算客户的表态。示例：【客户】你们展位多少钱？"),
      QStringLiteral("角色标错比漏识别更严重，整份报告会被判无效。"),
      QStringLiteral("【联系方式归属死律】：phone、wechat、email 优先取顶部资料卡以及好友/客户资料页（备注、电话、微信号、标签、描述）；这些号码是客户本人的，必须完整照抄，绝不能丢；只有销售气泡里、电子名片里、小程序卡片里的号码不能写进客户的字段。描述里有公司全称时优先作为 full_name；备注里的“日期 + 姓名 + 公司”分别拆进 note、name、company。"),
      QStringLiteral("【企业微信死律】：企业微信标题形如“姓名@公司”时，name 取姓名，company 取 @ 后面的部分；@ 后面的公司不是微信号，wechat 保持为空。联系人介绍自己企业微信账号的自动模板、提示对方是企业微信用户的通知都是系统文字，绝不写进 chat，也不能用来判断意向。"),
      QStringLiteral("【聊天方向死律】：界面是从右往左书写的（如阿拉伯语）时，“左=客户、右=销售”不再成立，改按语义判定角色（我方签名、主办方的自我介绍是销售，提问、询价是客户）；判断不了的行标 [不清]，并在报告开头提示“聊天方向不确定，需人工确认”。"),
      QStringLiteral("【企业微信资料页死律】：企业微信资料页的“企业信息”区块里，企业一栏写进 company（优先取认证后的写法）；实名一栏写进 name；职务写进 tags，格式为“职务:”加职务名；电话一栏写进 phone（这是客户本人的号码，绝不能丢）；邮箱和地址写进 entities，格式为“邮箱:”“地址:”加内容；说明对方来自企业微信的来源一栏不是微信号，wechat 保持为空；只是提示添加备注的占位文字不是备注；朋友圈缩略图不转写。"),
      QStringLiteral("最后：JSON 字符串里的换行必须写成转义的 \\n，字符串里出现真实的换行或制表符会让整个结果无效。"),
  });
  return prompt;
}

// Asks for bare lines instead of JSON because `_ocr_transcribe_text` takes the answer line by
// line. The backfill sends this prompt too, when a fields reading came back without a
// conversation.
QString ocr_transcribe_prompt() {
  static const QString prompt = joined({
      QStringLiteral("这是微信聊天截图（非首片，没有顶部资料卡）。只做一件事：把图里的对话按从上到下逐行转写。"),
      QStringLiteral("规则："),
      QStringLiteral("1. 每行必须以【客户】、【销售】、【系统】或【不清】开头；角色按顺序判定：气泡位置和颜色（左侧白色=客户，右侧绿色=销售），再看头像或昵称在左边还是右边，再看语义，仍然判断不了就标【不清】；禁止按一问一答轮流猜角色。"),
      QStringLiteral("2. 数字、时间、价格、公司名逐字照抄，绝不改写。"),
      QStringLiteral("3. 不提取、不猜测姓名、公司全称、电话、标签。"),
      QStringLiteral("4. 被截断的句子不要补全；看不清的写 [不清]；时间戳行、系统提示、语音或图片占位一律标【系统】，不属于任何一方。"),
      QStringLiteral("5. 图片、文件、名片、小程序卡片只写“[图片]/[文件]/[名片]”占位，绝不转写里面的文字（名单、图纸、报价单是物料，不是对话）。"),
      QStringLiteral("6. 只输出纯文本，一条一行：不要 JSON，不要解释，不要总结，不要编号。"),
      QStringLiteral("输出示例（就长这样，别的不许加）："),
      QStringLiteral("【客户】你们展位多少钱？"),
      QStringLiteral("【销售】光地1380一平"),
      QStringLiteral("【系统】9月22日 下午2:11"),
      QStringLiteral("【客户】再考虑一下"),
  });
  return prompt;
}

namespace {

// The text model never sees the image, so this version tells it to infer the speakers from the
// logic of the dialogue. The keys match those of the fields prompt; `sent_reply` is not among
// them.
QString new_customer_prompt() {
  static const QString prompt = joined({
      QStringLiteral("你是一个顶级的商业情报助手。"),
      QStringLiteral("下面的文字是用 OCR 从这张微信截图里提取出来的，缺少视觉位置信息。请根据对话的逻辑推断哪句话是客户（【客户】）说的，哪句话是销售（【销售】）说的。"),
      QStringLiteral("请提取客户信息用 JSON 格式返回："),
      QStringLiteral("{"),
      QStringLiteral("  \"name\": \"纯人名，2-4 个汉字；绝不能是公司、地名、日期或称呼用语；找不到就留空\","),
      QStringLiteral("  \"company\": \"顶部备注里的公司简称，去掉日期和姓名\","),
      QStringLiteral("  \"full_name\": \"公司工商全称，在备注和聊天里找带“有限公司/股份/厂”等后缀的完整名称\","),
      QStringLiteral("  \"phone\": \"11 位手机号或座机号，没有就留空\","),
      QStringLiteral("  \"wechat\": \"只填资料卡上“微信号”后面的字母数字 ID\","),
      QStringLiteral("  \"tags\": \"只填资料卡上的“标签”一栏，照原样抄写（如：合作客户、大客户）\","),
      QStringLiteral("  \"entities\": [\"相关公司\"],"),
      QStringLiteral("  \"brand\": \"昵称或资料卡里的品牌\","),
      QStringLiteral("  \"chat\": \"真实对话，每句一行，格式为“客户: xxx”和“销售: xxx”\""),
      QStringLiteral("}"),
      QStringLiteral("【绝对死律】："),
      QStringLiteral("1. 从顶部备注里精确拆出客户真实的姓名和公司，备注通常是“日期 + 姓名 + 公司”，绝不能把日期当成姓名。"),
      QStringLiteral("2. 微信系统提示（打招呼、“以上是打招呼的消息”、“我通过了你的朋友验证请求”、“现在可以开始聊天了”、“已添加对方为朋友”、单独的时间戳行）既不提取，也不算对话。"),
      QStringLiteral("3. entities 只放描述、备注和公司全称里带“有限公司/股份/厂/店/中心/集团”后缀的名称，不要重复，没有就给空数组。"),
      QStringLiteral("4. 昵称里的公司名可以放进 brand，但绝不能把整个昵称当成 name。"),
      QStringLiteral("4.1 【姓名来源死律】：name 只能是 2-4 个汉字，只能来自备注里的中文姓名、企业微信的实名或客户的自我介绍；绝不能取昵称片段（英文名、拼音、缩写、品牌词）；备注里有姓名时以备注为准。"),
      QStringLiteral("5. 【多图融合死律】：文字里包含多张图（例如聊天界面和资料卡）时，要相互印证。"),
      QStringLiteral("6. 只返回纯 JSON，不要任何解释。"),
  });
  return prompt;
}

// Differs from the new-customer version mainly by `sent_reply`, the last sentence sent by the
// sales side. Rule 3 demands that both `chat` and `sent_reply` stay empty for a profile card, so
// that no conversation is invented from one.
QString existing_customer_prompt() {
  static const QString prompt = joined({
      QStringLiteral("你是一个顶级的商业情报助手。"),
      QStringLiteral("下面的文字是用 OCR 从这张微信截图里提取出来的，缺少视觉位置信息。请按下面的规则提取客户的信息。"),
      QStringLiteral("请提取客户信息，用 JSON 格式返回："),
      QStringLiteral("{"),
      QStringLiteral("  \"name\": \"2-4 个汉字的姓名，找不到就留空\","),
      QStringLiteral("  \"company\": \"公司简称\","),
      QStringLiteral("  \"full_name\": \"公司工商全称，在备注、标签或聊天里找带“有限公司/股份/厂”等后缀的完整名称\","),
      QStringLiteral("  \"phone\": \"图里出现的手机号或座机号\","),
      QStringLiteral("  \"wechat\": \"只填“微信号”后面的字母数字 ID\","),
      QStringLiteral("  \"tags\": \"只填“标签”一栏，照原样抄写\","),
      QStringLiteral("  \"entities\": [],"),
      QStringLiteral("  \"brand\": \"昵称或描述里的品牌\","),
      QStringLiteral("  \"chat\": \"每句一行，格式为“客户: xxx”和“销售: xxx”\","),
      QStringLiteral("  \"sent_reply\": \"提取【销售】发出的最后一句原话，如果没有发过言则留空。\""),
      QStringLiteral("}"),
      QStringLiteral("【绝对死律】："),
      QStringLiteral("1. 从顶部备注里精确拆出客户真实的姓名和公司，绝不能把日期当成姓名。"),
      QStringLiteral("1.1 【姓名来源死律】：name 只能是 2-4 个汉字，绝不能取昵称片段（英文名、拼音、缩写、品牌词）。"),
      QStringLiteral("2. 忽略“我通过了你的朋友验证请求”之类的系统提示，也绝不能把右侧销售单方面的客套话当成对话。"),
      QStringLiteral("3. 【资料卡不产生对话】：如果是资料页或名片（只有备注、电话、标签、描述，没有聊天气泡），chat 和 sent_reply 必须是空字符串，绝不能编造对话，连客套模板也不行。"),
      QStringLiteral("4. 只有截图里真的有聊天气泡时，才按客户和销售逐句照抄真实内容。"),
      QStringLiteral("5. 【多图融合死律】：文字里包含多张图时，要把所有图放在一起提取。"),
      QStringLiteral("6. name 里不能带称呼；entities 只放带“有限公司/股份/厂/店/中心/集团”后缀的名称，不要重复。"),
      QStringLiteral("7. 只返回纯 JSON，不要任何解释。"),
  });
  return prompt;
}

}  // namespace

ojson _ocr_build_content_list(const QString& single_path, const QString& mode) {
  const auto bytes = read_whole_file(single_path);
  // `recognize_one` catches this and turns it into an `OCR_ERROR` record, so the exception does
  // not reach callers of the recognition entry.
  if (!bytes) throw std::runtime_error("无法读取图片文件：" + single_path.toStdString());
  return ocr_content_list(*bytes, mode);
}

ojson ocr_content_list(const QByteArray& image_bytes, const QString& mode) {
  // Kept as UTF-8 because the JSON strings are `std::string`; the conversion from QString happens
  // once instead of on each request.
  static const std::string fields = ocr_fields_prompt().toStdString();
  static const std::string transcribe = ocr_transcribe_prompt().toStdString();
  std::string url = "data:image/jpeg;base64,";
  // Base64 writes 4 characters for every started group of 3 bytes: 10 bytes give (10 + 2) / 3 = 4
  // groups, so 16 characters. The division must come before the multiplication to round to whole
  // groups. Reserving up front avoids regrowing a string that can be megabytes long.
  url.reserve(url.size() + static_cast<size_t>(image_bytes.size() + 2) / 3 * 4);
  append_base64(url, image_bytes);
  ojson text_part = ojson::object();
  text_part["type"] = "text";
  // Any mode other than exactly "transcribe" falls back to the fields prompt.
  text_part["text"] = mode == QLatin1String("transcribe") ? transcribe : fields;
  ojson image_part = ojson::object();
  image_part["type"] = "image_url";
  // The inner braces form a key and value pair, so this makes the object {"url": ...} and not an
  // array. The URL is moved because it holds the whole encoded image.
  image_part["image_url"] = ojson{{"url", std::move(url)}};
  return ojson::array({std::move(text_part), std::move(image_part)});
}

// Keeps the answer's message lines and drops what a model may add around them. For example, "#
// 对话", an empty line and "【客户】再考虑一下" leave only the last one in `chat`.
ojson _ocr_transcribe_text(const QString& ocr_text) {
  QStringList kept;
  for (const QString& raw : chat_split_lines(ocr_text)) {
    const QString line = py_strip(raw);
    // The test looks at the first character after stripping: headings and lines opening with a
    // JSON brace go, while a tagged line starts with 【 and stays.
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char('{')) ||
        line.startsWith(QLatin1Char('}')))
      continue;
    kept << line;
  }
  log_line(QStringLiteral("[转写] 纯文本模式：%1 行").arg(kept.size()));
  ojson rec = ojson::object();
  // Set even when no line was kept, so an empty answer yields an empty `chat` rather than a
  // missing key.
  rec["chat"] = kept.join(QLatin1Char('\n')).toStdString();
  return rec;
}

QString _ocr_second_stage_prompt(const QString& ocr_text, bool is_new_customer) {
  // The parentheses matter: `+` binds tighter than `?:`, so without them the header and text would
  // be added to the existing-customer prompt only.
  return (is_new_customer ? new_customer_prompt() : existing_customer_prompt()) + SECOND_STAGE_HEADER + ocr_text;
}

}  // namespace vm
