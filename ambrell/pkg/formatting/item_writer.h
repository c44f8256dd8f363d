// The items of a listing written as they come: what a printer gives for a
// format whose text for an item does not wait for the items after it.
#pragma once

#include "platform/core/result.h"
#include "platform/value/value.h"

namespace ambrell::formatting {

// The items of a list record written as they come, with the text Fprint
// gives for the whole record ({key: [items...]}). The closing text is
// written by Close alone, so output that a failure cuts short never reads
// as a whole document.
class ItemWriter {
 public:
  virtual ~ItemWriter() = default;
  // Buffers the item's text, writing the buffer out once it is large.
  virtual platform::core::Status Add(const platform::value::Value& item) = 0;
  // Writes out what is buffered and flushes the stream.
  virtual platform::core::Status Flush() = 0;
  // Writes the closing text and flushes.
  virtual platform::core::Status Close() = 0;

  // Ends a listing whose walk returned err: after a failure what is
  // written in part goes out and the failure is what the run reports;
  // otherwise the listing is closed.
  platform::core::Status Finish(platform::core::Status err) {
    if (err) {
      (void)Flush();
      return err;
    }
    return Close();
  }
};

}  // namespace ambrell::formatting
