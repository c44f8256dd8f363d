// Text in aligned columns, with the rules of Go's text/tabwriter.
//
// Cells are terminated by '\t' (or '\v', a cell that does not count as
// text for DiscardEmptyColumns); the text after a line's last tab is not
// part of a column. A column is a run of adjacent lines that all have a
// cell at that index; a line with fewer cells ends the block. Widths are
// counted in runes (UTF-8 characters), not display width. Output is written
// as soon as a block is complete (at a line without tabs, or a '\f'), so
// only the current block is held; Flush writes the rest.
//
//   std::string out;
//   TabWriter w(ToString(&out), 0, 8, 1, ' ', 0);
//   w.Write("a\tb\tc\nlonger\tb\tc\n");
//   w.Flush();   // "a      b c\nlonger b c\n"
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/result.h"
#include "platform/text/output.h"

namespace platform::text {

class TabWriter {
 public:
  enum Flags : unsigned {
    // Leave the bytes between two kEscape characters unaligned and uncounted
    // but for their text; with kStripEscape the escape characters are dropped.
    kStripEscape = 1u << 1,
    // Pad on the left of each cell instead of the right.
    kAlignRight = 1u << 2,
    // Columns whose cells are all empty and '\v'-terminated get no width.
    kDiscardEmptyColumns = 1u << 3,
    // Pad leading empty cells with tabs whatever the padding character.
    kTabIndent = 1u << 4,
    // Print a '|' between columns.
    kDebug = 1u << 5,
  };

  // The byte that starts and ends an escaped sequence.
  static constexpr char kEscape = '\xff';

  // minwidth: the least width of a cell, padding included; tabwidth: the
  // width of a tab when padding with tabs; padding: added to each cell's
  // width; padchar: the byte padding is made of ('\t' pads with tabs, and
  // then cells are always left-aligned). Negative sizes count as 0.
  TabWriter(WriteFunc out, int minwidth, int tabwidth, int padding, char padchar, unsigned flags);

  // Takes text in any pieces; lines are aligned and written once their
  // block is complete.
  core::Status Write(std::string_view text);
  // Writes whatever is buffered, ending the current block.
  core::Status Flush();

 private:
  struct Cell {
    size_t size = 0;  // bytes
    // Runes; an escaped sequence left open at a flush may make it -1, as in Go.
    ptrdiff_t width = 0;
    bool htab = false;
  };

  void Reset();
  void AddLine(bool flushed);
  void Append(std::string_view text);
  void UpdateWidth();
  void StartEscape();
  void EndEscape();
  size_t TerminateCell(bool htab);
  void FlushBlock();
  size_t Format(size_t pos, size_t line0, size_t line1);
  size_t WriteLines(size_t pos, size_t line0, size_t line1);
  void WritePadding(ptrdiff_t textw, ptrdiff_t cellw, bool use_tabs);
  core::Status Emit();

  WriteFunc out_;
  ptrdiff_t minwidth_;
  ptrdiff_t tabwidth_;
  ptrdiff_t padding_;
  char padchar_;
  unsigned flags_;

  std::string buf_;  // text of the current block, without tabs and line breaks
  size_t pos_ = 0;   // how far the current cell's width has been counted
  Cell cell_;        // the current, unfinished cell
  bool in_escape_ = false;
  size_t lines_used_ = 0;  // lines of lines_ in use; the rest are kept for reuse
  std::vector<std::vector<Cell>> lines_;
  std::vector<ptrdiff_t> widths_;  // column widths while formatting
  std::string pending_;            // formatted text not yet handed to out_
};

}  // namespace platform::text
