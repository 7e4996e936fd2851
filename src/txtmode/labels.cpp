#include "txtmode/labels.h"

#include "program/program.h"

namespace txtmode {

namespace {

// The run's choice, kept with its other records so that every run starts in Chinese.
struct LanguageChoice {
  Language language = Language::kChinese;
};

LanguageChoice& Choice() {
  return program::Current().Record<LanguageChoice>();
}

}  // namespace

void UseLanguage(Language language) {
  Choice().language = language;
}

Language CurrentLanguage() {
  return Choice().language;
}

std::string_view Label::Text() const {
  return CurrentLanguage() == Language::kEnglish ? english_ : chinese_;
}

}  // namespace txtmode
