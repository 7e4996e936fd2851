#pragma once
// Labels in the two languages a run can show. A Chinese label is a byte string of glyph
// code pairs (left half first) and plain characters; its English form is plain characters
// in exactly the same cells, so a screen looks the same in either language but for the
// words. The language is chosen once, when the program starts.

#include <cstdint>
#include <string_view>

namespace txtmode {

enum class Language : uint8_t { kChinese, kEnglish };

// For the rest of the run; the program starts in Chinese.
void UseLanguage(Language language);
Language CurrentLanguage();

class Label {
 public:
  constexpr Label() = default;
  // The same text in both languages: plain characters, or a text made from labels already
  // in the run's language.
  constexpr explicit Label(std::string_view same) : chinese_(same), english_(same) {}
  // Refused at compile time when the English text is not plain printable characters in
  // the cells of the Chinese one.
  consteval Label(std::string_view chinese, std::string_view english)
      : chinese_(chinese), english_(english) {
    if (english.size() != chinese.size()) throw "an English label takes its Chinese cells";
    for (const char c : english) {
      if (c < 0x20 || c > 0x7E) throw "an English label is plain printable characters";
    }
  }

  constexpr std::string_view chinese() const { return chinese_; }
  constexpr std::string_view english() const { return english_; }
  // In the run's language.
  std::string_view Text() const;
  constexpr int Width() const { return static_cast<int>(chinese_.size()); }

 private:
  std::string_view chinese_;
  std::string_view english_;
};

namespace labels {

// " 是 " and " 否 ": the dialog's raised buttons, in block 0 (drawn with bit 3 set).
inline constexpr Label kYesButton{" \xC0\x80 ", " Yes"};
inline constexpr Label kNoButton{" \xC2\x82 ", " No "};

}  // namespace labels

}  // namespace txtmode
