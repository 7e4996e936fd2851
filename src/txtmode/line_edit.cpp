#include "txtmode/line_edit.h"

#include <string>

#include "txtmode/console.h"
#include "txtmode/screen.h"

namespace txtmode {

namespace {

// Up to n characters from index from; nothing when from lies past the end.
std::string Part(const std::string& s, int from, int n) {
  if (from < 0) from = 0;
  if (from >= static_cast<int>(s.size()) || n <= 0) return {};
  return s.substr(static_cast<size_t>(from), static_cast<size_t>(n));
}

bool Printable(const std::string& k) {
  return k.size() == 1 && static_cast<unsigned char>(k[0]) >= 33 &&
         static_cast<unsigned char>(k[0]) <= 126;
}

std::string WaitForKey() {
  for (;;) {
    std::string k = ReadKeyNoWait();
    if (!k.empty()) return k;
  }
}

}  // namespace

std::string LineEdit(int row, int column, int width, int attribute, std::string_view firstKey) {
  SetTextCursor({.row = row, .column = column, .visible = true, .startLine = 15, .endLine = 16});
  std::string buf;
  int pos = 0;
  int start = 0;  // the index of the first character shown once the text is scrolled
  int prevLen = 0;
  const std::string blanks(static_cast<size_t>(width > 0 ? width : 0), ' ');

  for (;;) {
    const std::string k = firstKey.empty() ? WaitForKey() : std::string(firstKey);
    firstKey = {};
    // Where this key inserted or deleted a character; -1 when it changed no text.
    int editAt = -1;
    if (k.size() == 1 && k[0] == kEsc) {
      SetTextCursor({.visible = false});
      return std::string(1, kEsc);
    }
    if (k.size() == 1 && k[0] == kEnter) {
      SetTextCursor({.visible = false});
      return buf;
    }
    const int len0 = static_cast<int>(buf.size());
    if (Printable(k)) {
      buf.insert(static_cast<size_t>(pos), 1, k[0]);
      editAt = pos;
      ++pos;
    } else if (k == kKeyDel) {
      if (pos < len0) {
        buf.erase(static_cast<size_t>(pos), 1);
        editAt = pos;
      }
    } else if (k.size() == 1 && k[0] == kBackspace) {
      if (pos > 0) {
        buf.erase(static_cast<size_t>(pos - 1), 1);
        --pos;
        editAt = pos;
      }
    } else if (k == kKeyLeft) {
      --pos;
    } else if (k == kKeyRight) {
      ++pos;
    }

    const int len = static_cast<int>(buf.size());
    if (pos > len) pos = len;
    if (pos < 0) pos = 0;
    int vcol = pos;
    std::string shown = buf;
    if (len >= width) {
      if (pos == len) {
        start = len - width;
        shown = Part(buf, start, width);
      } else if (len != prevLen) {
        // An edit left of the window start would otherwise happen out of sight: the window
        // then starts at the edited place, so the inserted character, or the one that
        // closed the gap, stays in view.
        if (editAt >= 0 && editAt < start) start = editAt;
        vcol = pos - start;
        shown = Part(buf, start, width);
        if (vcol >= width) shown = Part(buf, pos - width, width);
      } else {
        vcol = pos - start;
        shown = Part(buf, start, width);
        if (vcol <= 0) shown = Part(buf, pos, width);
      }
    }
    prevLen = len;
    if (vcol >= width) vcol = width - 1;
    if (vcol < 0) vcol = 0;
    PrintAt(row, column, blanks, attribute);
    PrintAt(row, column, shown, attribute);
    SetTextCursor({.row = row, .column = column + vcol});
  }
}

bool LineEditCancelled(const std::string& text) {
  return text.size() == 1 && text[0] == kEsc;
}

}  // namespace txtmode
