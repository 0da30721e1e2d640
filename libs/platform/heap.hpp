#pragma once

// How the C library's heap treats memory that is freed.

namespace tovik::platform {

// Keeps memory that is freed in the process's heap, to be used again, rather
// than handed back to the kernel: a program that builds and drops a document
// per network frame would otherwise, for some shapes of document (a long
// list of small values grows its buffers past the size that gets a mapping
// of its own), map and unmap or trim and regrow its heap on every frame and
// fault the pages in again each time. Large blocks still get mappings of
// their own past a fixed size far above any frame's, and a heap whose free
// top grows far past that is still trimmed. A C library without such
// settings, or one that refuses them, keeps its own defaults.
void keep_freed_heap();

}  // namespace tovik::platform
