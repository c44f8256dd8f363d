#include "platform/text/tabwriter.h"

#include <algorithm>

#include "platform/core/quote.h"

namespace platform::text {
namespace {

ptrdiff_t NonNegative(int v) { return v < 0 ? 0 : v; }

}  // namespace

TabWriter::TabWriter(WriteFunc out, int minwidth, int tabwidth, int padding, char padchar, unsigned flags)
    : out_(std::move(out)),
      minwidth_(NonNegative(minwidth)),
      tabwidth_(NonNegative(tabwidth)),
      padding_(NonNegative(padding)),
      padchar_(padchar),
      flags_(padchar == '\t' ? flags & ~kAlignRight : flags) {
  Reset();
}

void TabWriter::Reset() {
  buf_.clear();
  pos_ = 0;
  cell_ = Cell{};
  in_escape_ = false;
  lines_used_ = 0;
  widths_.clear();
  AddLine(true);
}

void TabWriter::AddLine(bool flushed) {
  if (lines_used_ < lines_.size()) {
    lines_[lines_used_].clear();
  } else {
    lines_.emplace_back();
  }
  ++lines_used_;
  // A new line in a block usually has as many cells as the one before.
  if (!flushed && lines_used_ >= 2) {
    lines_[lines_used_ - 1].reserve(lines_[lines_used_ - 2].size());
  }
}

void TabWriter::Append(std::string_view text) {
  buf_ += text;
  cell_.size += text.size();
}

void TabWriter::UpdateWidth() {
  cell_.width += static_cast<ptrdiff_t>(core::RuneCount(std::string_view(buf_).substr(pos_)));
  pos_ = buf_.size();
}

void TabWriter::StartEscape() { in_escape_ = true; }

void TabWriter::EndEscape() {
  UpdateWidth();
  // The escape characters themselves take no width.
  if ((flags_ & kStripEscape) == 0) cell_.width -= 2;
  pos_ = buf_.size();
  in_escape_ = false;
}

size_t TabWriter::TerminateCell(bool htab) {
  cell_.htab = htab;
  auto& line = lines_[lines_used_ - 1];
  line.push_back(cell_);
  cell_ = Cell{};
  return line.size();
}

void TabWriter::WritePadding(ptrdiff_t textw, ptrdiff_t cellw, bool use_tabs) {
  if (padchar_ == '\t' || use_tabs) {
    // Tabs have no width without a tab width, so nothing can be padded.
    if (tabwidth_ == 0) return;
    cellw = (cellw + tabwidth_ - 1) / tabwidth_ * tabwidth_;
    const ptrdiff_t n = std::max<ptrdiff_t>(cellw - textw, 0);
    pending_.append(static_cast<size_t>((n + tabwidth_ - 1) / tabwidth_), '\t');
    return;
  }
  if (cellw > textw) pending_.append(static_cast<size_t>(cellw - textw), padchar_);
}

size_t TabWriter::WriteLines(size_t pos, size_t line0, size_t line1) {
  for (size_t i = line0; i < line1; ++i) {
    const auto& line = lines_[i];
    // Leading empty cells are indentation, padded with tabs under kTabIndent.
    bool use_tabs = (flags_ & kTabIndent) != 0;
    for (size_t j = 0; j < line.size(); ++j) {
      const Cell& c = line[j];
      if (j > 0 && (flags_ & kDebug) != 0) pending_ += '|';
      if (c.size == 0) {
        if (j < widths_.size()) WritePadding(c.width, widths_[j], use_tabs);
      } else {
        use_tabs = false;
        if ((flags_ & kAlignRight) == 0) {
          pending_.append(buf_, pos, c.size);
          pos += c.size;
          if (j < widths_.size()) WritePadding(c.width, widths_[j], false);
        } else {
          if (j < widths_.size()) WritePadding(c.width, widths_[j], false);
          pending_.append(buf_, pos, c.size);
          pos += c.size;
        }
      }
    }
    if (i + 1 == lines_used_) {
      // The last line of the buffer is unfinished: its open cell follows as is.
      pending_.append(buf_, pos, cell_.size);
      pos += cell_.size;
    } else {
      pending_ += '\n';
    }
  }
  return pos;
}

size_t TabWriter::Format(size_t pos, size_t line0, size_t line1) {
  // Go formats column by column recursively, one level per column; an
  // explicit stack keeps a line with very many cells from exhausting the
  // call stack. The frame at depth d formats column d of its lines, and
  // widths_ holds the widths of the columns of the frames below it.
  struct Frame {
    size_t line0;    // first line not yet written
    size_t line1;    // end of the frame's lines
    size_t current;  // next line to examine
  };
  std::vector<Frame> stack{{line0, line1, line0}};
  while (!stack.empty()) {
    const size_t column = stack.size() - 1;
    Frame& f = stack.back();
    bool descended = false;
    for (; f.current < f.line1; ++f.current) {
      if (column + 1 >= lines_[f.current].size()) continue;
      // A column starts here: write the lines before it, then find the
      // block of lines that share it and its width.
      pos = WriteLines(pos, f.line0, f.current);
      const size_t begin = f.current;
      size_t end = begin;
      ptrdiff_t width = minwidth_;
      bool discardable = true;
      for (; end < f.line1; ++end) {
        const auto& line = lines_[end];
        if (column + 1 >= line.size()) break;
        const Cell& c = line[column];
        width = std::max(width, c.width + padding_);
        if (c.width > 0 || c.htab) discardable = false;
      }
      if (discardable && (flags_ & kDiscardEmptyColumns) != 0) width = 0;
      widths_.push_back(width);
      // Once the block is done this frame resumes after the line that
      // ended it, which cannot start a column of this depth.
      f.line0 = end;
      f.current = end + 1;
      stack.push_back(Frame{begin, end, begin});
      descended = true;
      break;
    }
    if (descended) continue;
    pos = WriteLines(pos, f.line0, f.line1);
    stack.pop_back();
    if (!stack.empty()) widths_.pop_back();
  }
  return pos;
}

void TabWriter::FlushBlock() {
  if (cell_.size > 0) {
    if (in_escape_) EndEscape();
    TerminateCell(false);
  }
  Format(0, 0, lines_used_);
  Reset();
}

core::Status TabWriter::Emit() {
  if (pending_.empty()) return {};
  core::Status err = out_(pending_);
  pending_.clear();
  return err;
}

core::Status TabWriter::Write(std::string_view text) {
  size_t n = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (!in_escape_) {
      switch (ch) {
        case '\t':
        case '\v':
        case '\n':
        case '\f': {
          Append(text.substr(n, i - n));
          UpdateWidth();
          n = i + 1;
          const size_t ncells = TerminateCell(ch == '\t');
          if (ch == '\n' || ch == '\f') {
            AddLine(ch == '\f');
            // A line with one cell cannot continue any column, so the block
            // is complete and goes out now.
            if (ch == '\f' || ncells == 1) {
              FlushBlock();
              if (ch == '\f' && (flags_ & kDebug) != 0) pending_ += "---\n";
            }
          }
          break;
        }
        case kEscape:
          Append(text.substr(n, i - n));
          UpdateWidth();
          n = i;
          if ((flags_ & kStripEscape) != 0) ++n;
          StartEscape();
          break;
        default: break;
      }
    } else if (ch == kEscape) {
      size_t j = i + 1;
      if ((flags_ & kStripEscape) != 0) j = i;
      Append(text.substr(n, j - n));
      n = i + 1;
      EndEscape();
    }
  }
  Append(text.substr(n));
  return Emit();
}

core::Status TabWriter::Flush() {
  FlushBlock();
  return Emit();
}

}  // namespace platform::text
