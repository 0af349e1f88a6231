// How the process asks for memory, set once at its start.
#pragma once

namespace vellumine {

// Large blocks (decoded pictures, render targets, the vertices of big populations) come and go
// with slides, resets and count changes. The C library raises its threshold for mapping blocks
// apart every time such a block is freed, after which blocks of that size come from the heap
// and leave holes in it: a player running for hours would hold more the longer it runs. With
// a fixed threshold they stay mapped apart, and each freed one goes back to the system.
void KeepLargeBlocksApart();

// Gives the pages of the heap that hold nothing back to the system: after a slide ends or the
// device is reset, when what they held has just been freed.
void GiveFreeMemoryBack();

}  // namespace vellumine
