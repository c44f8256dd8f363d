// How the process's allocator keeps the memory it is given back.
//
// glibc's malloc hands blocks above a threshold (128 KB at first) to the
// kernel on every free and trims the top of each heap as soon as it is
// free. A command that fetches page after page of a few hundred kilobytes
// then faults every page of every body in afresh: on a virtual machine
// that costs more than reading the bodies. KeepFreedMemory raises both
// thresholds, so that such blocks are taken from the heap and used again,
// at the price of a few megabytes that stay with the process until it
// ends. Blocks of several megabytes are still mapped and unmapped on
// their own. It also reserves the heap's first 32 MB in one growth and
// asks the kernel for huge pages there (where it grants them on request),
// so that a listing of thousands of records faults in its memory 2 MB at
// a time rather than 4 KB: a start-up that allocates little touches no
// more memory than before.
#pragma once

namespace platform::core {

// Call once, before threads start. Harmless where the allocator is not
// glibc's (under the sanitizers, say): the settings are then ignored.
void KeepFreedMemory();

}  // namespace platform::core
