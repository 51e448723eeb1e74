#pragma once
// What the fake vision vendors answer by: the prompt markers of the screenshot readings,
// the models and the second vendor's address.
#include <string>

namespace vm::test::vision {

inline const std::string FIELDS = "你是微信截图信息提取专家";
inline const std::string TRANSCRIBE = "这是微信聊天截图（非首片";
inline const std::string SECOND = "【OCR提取的文字如下】";
inline const std::string VISION = "glm-4v-flash";
inline const std::string TEXT = "glm-4-flash";
inline const std::string ZP = "/api/paas/v4/chat/completions";

}  // namespace vm::test::vision
