/*
 * Drives the global memory calls through their handles and checks each step against the counters
 * that win16 keeps of live blocks, their bytes, locked blocks and peaks. Those counters belong to
 * the whole process, so the tests compare live counts and peaks with a value taken at their start,
 * not with zero. The switch that moves blocks on unlock and the injected faults are shared in the
 * same way, and a test that sets one puts it back before it ends.
 */
#include "kernel/host.h"
#include "kernel/kernel.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(GlobalMemory, LockUnlockAndAccounting) {
    unsigned blocks = win16::LiveBlocks();
    std::size_t bytes = win16::LiveBlockBytes();
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 1000);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 24);
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(win16::LiveBlocks(), blocks + 2);
    // The sizes are counted as asked for, with no rounding: 1000 + 24 = 1024.
    EXPECT_EQ(win16::LiveBlockBytes(), bytes + 1024);
    EXPECT_EQ(GlobalSize(a), 1000u);

    auto* p = static_cast<unsigned char*>(GlobalLock(a));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0] | p[999], 0); // zeroed as asked
    EXPECT_EQ(GlobalLock(a), p); // a second lock of a locked block: the same place
    EXPECT_EQ(win16::LockedBlocks(), 1u);
    // GlobalFree gives 0 for success and the handle back for refusal. The block has been locked
    // twice here, so the first GlobalUnlock below leaves one lock and the second leaves none.
    EXPECT_EQ(GlobalFree(a), a);       // a locked block is not freed
    EXPECT_EQ(GlobalUnlock(a), TRUE);  // still locked once
    EXPECT_EQ(GlobalUnlock(a), FALSE); // now unlocked
    EXPECT_EQ(GlobalUnlock(a), FALSE); // unlocking an unlocked block changes nothing
    EXPECT_EQ(win16::LockedBlocks(), 0u);

    EXPECT_EQ(GlobalFree(a), 0);
    EXPECT_EQ(GlobalFree(b), 0);
    // A freed handle is refused, not counted again: the live totals below must be back at their
    // starting values, not under them.
    EXPECT_EQ(GlobalFree(b), b); // freed twice
    EXPECT_EQ(GlobalLock(b), nullptr);
    EXPECT_EQ(GlobalSize(b), 0u);
    EXPECT_EQ(win16::LiveBlocks(), blocks);
    EXPECT_EQ(win16::LiveBlockBytes(), bytes);
}

// A reallocated block keeps its handle and its bytes (up to the smaller size) and really moves:
// it lives in new storage afterwards.
TEST(GlobalReAlloc, KeepsTheBytesAndMoves) {
    struct Row {
        int line;
        DWORD from, to;
        UINT flags;
        bool locked;
        bool succeeds;
    };
    const Row rows[] = {
        {1, 100, 200, GMEM_MOVEABLE, false, true},
        {2, 200, 100, GMEM_MOVEABLE, false, true},
        {3, 100, 100, 0, false, true},
        {4, 100, 300, GMEM_MOVEABLE | GMEM_ZEROINIT, false, true},
        {5, 100, 200, 0, true, false},                    // locked, and not allowed to move
        {6, 100, 200, GMEM_MOVEABLE, true, true},         // locked, but allowed to move
        {7, 100, 0x1000000, GMEM_MOVEABLE, false, false}, // beyond what Windows gives
    };
    for (const Row& row : rows) {
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, row.from);
        auto* before = static_cast<unsigned char*>(GlobalLock(block));
        ASSERT_NE(before, nullptr) << "row " << row.line;
        for (DWORD i = 0; i < row.from; ++i) {
            // No row starts with more than 200 bytes, so every byte of the pattern differs from
            // the others and a shifted copy would show.
            before[i] = static_cast<unsigned char>(i);
        }
        if (!row.locked) {
            GlobalUnlock(block);
        }
        HGLOBAL result = GlobalReAlloc(block, row.to, row.flags);
        EXPECT_EQ(result, row.succeeds ? block : 0) << "row " << row.line;
        // A refused call leaves the block as it was: row 5 still has 100 bytes.
        EXPECT_EQ(GlobalSize(block), row.succeeds ? row.to : row.from) << "row " << row.line;
        auto* after = static_cast<unsigned char*>(GlobalLock(block));
        ASSERT_NE(after, nullptr) << "row " << row.line;
        if (row.succeeds) {
            // This holds for row 3 too, which asks for the 100 bytes it already has.
            EXPECT_NE(after, before) << "row " << row.line;
        } // before points at freed storage
        // Row 2 shrinks from 200 to 100, so only 100 bytes can be compared; row 7 fails and must
        // still hold all of its 100.
        DWORD kept = row.succeeds ? std::min(row.from, row.to) : row.from;
        int wrong = 0;
        for (DWORD i = 0; i < kept; ++i) {
            wrong += after[i] != static_cast<unsigned char>(i);
        }
        EXPECT_EQ(wrong, 0) << "row " << row.line;
        // Only row 4 gets here: byte 299 lies in the part that was added to the first 100.
        if (row.succeeds && (row.flags & GMEM_ZEROINIT) && row.to > row.from) {
            EXPECT_EQ(after[row.to - 1], 0) << "row " << row.line;
        }
        // GlobalUnlock gives TRUE while locks remain. Row 5 holds two by now, its own and the one
        // taken for the check, and GlobalFree would refuse the block until both are gone.
        while (GlobalUnlock(block)) {
        }
        EXPECT_EQ(GlobalFree(block), 0) << "row " << row.line;
    }
}

TEST(GlobalMemory, EmptyAndOversizedBlocks) {
    HGLOBAL empty = GlobalAlloc(GMEM_MOVEABLE, 0);
    ASSERT_NE(empty, 0);
    EXPECT_EQ(GlobalLock(empty), nullptr); // as in Windows: a handle with nothing to lock
    EXPECT_EQ(GlobalSize(empty), 0u);
    // The handle survives growing from nothing to 16 bytes, and from then on there is something to
    // lock.
    EXPECT_EQ(GlobalReAlloc(empty, 16, GMEM_MOVEABLE), empty);
    EXPECT_NE(GlobalLock(empty), nullptr);
    GlobalUnlock(empty);
    EXPECT_EQ(GlobalFree(empty), 0);
    EXPECT_EQ(GlobalAlloc(GMEM_MOVEABLE, 0xFFFFFFFF), 0);
}

TEST(GlobalMemory, MovesOnUnlockWhenAsked) {
    win16::SetMoveOnUnlock(true);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 64);
    auto* first = static_cast<char*>(GlobalLock(block));
    std::strcpy(first, "kept");
    GlobalUnlock(block);
    // The first pointer is stale after the unlock, so it is only compared, never read through.
    auto* second = static_cast<char*>(GlobalLock(block));
    EXPECT_NE(second, first);
    EXPECT_STREQ(second, "kept");
    GlobalUnlock(block);
    GlobalFree(block);
    win16::SetMoveOnUnlock(false);
}

TEST(GlobalMemoryFaults, TheNthCallFails) {
    using win16::KernelCall;
    struct Row {
        int line;
        KernelCall call;
        unsigned nth;
        // The script: alloc, alloc, lock the first, realloc the first.
        bool alloc1, alloc2, lock, realloc;
    };
    const Row rows[] = {
        {1, KernelCall::GlobalAlloc, 1, false, true, false, false},
        {2, KernelCall::GlobalAlloc, 2, true, false, true, true},
        {3, KernelCall::GlobalLock, 1, true, true, false, true},
        {4, KernelCall::GlobalReAlloc, 1, true, true, true, false},
    };
    for (const Row& row : rows) {
        win16::ClearFaults();
        unsigned blocks = win16::LiveBlocks();
        // The faults were cleared above, so the count starts here: row 2 lets the first
        // GlobalAlloc pass and fails the second.
        win16::InjectFault(row.call, row.nth);
        HGLOBAL first = GlobalAlloc(GMEM_MOVEABLE, 10);
        HGLOBAL second = GlobalAlloc(GMEM_MOVEABLE, 10);
        EXPECT_EQ(first != 0, row.alloc1) << "row " << row.line;
        EXPECT_EQ(second != 0, row.alloc2) << "row " << row.line;
        EXPECT_EQ(win16::LiveBlocks(), blocks + row.alloc1 + row.alloc2) << "row " << row.line;
        // In row 1 the first handle is 0, so the lock and the reallocation must fail on it without
        // a fault of their own.
        void* locked = GlobalLock(first);
        EXPECT_EQ(locked != nullptr, row.lock) << "row " << row.line;
        if (locked) {
            GlobalUnlock(first);
        }
        // Row 3 fails the lock alone; the reallocation after it still succeeds.
        EXPECT_EQ(GlobalReAlloc(first, 20, GMEM_MOVEABLE) != 0, row.realloc) << "row " << row.line;
        // One of the two handles may be 0 here, and freeing it must not disturb the count.
        GlobalFree(first);
        GlobalFree(second);
        EXPECT_EQ(win16::LiveBlocks(), blocks) << "row " << row.line;
    }
    win16::ClearFaults();
}

TEST(GlobalMemory, PeaksSinceTheLastReset) {
    win16::ResetPeaks();
    unsigned base = win16::PeakLiveBlocks();
    std::size_t baseBytes = win16::PeakLiveBlockBytes();
    HGLOBAL a = GlobalAlloc(GMEM_MOVEABLE, 100);
    HGLOBAL b = GlobalAlloc(GMEM_MOVEABLE, 50);
    // Both blocks are gone before the peaks are read, so a peak has to outlast its blocks: 100 +
    // 50 = 150 bytes at the highest point.
    GlobalFree(a);
    GlobalFree(b);
    EXPECT_EQ(win16::PeakLiveBlocks(), base + 2);
    EXPECT_EQ(win16::PeakLiveBlockBytes(), baseBytes + 150);
    win16::ResetPeaks();
    // With both blocks freed, the reset brings the peak back down to the live count.
    EXPECT_EQ(win16::PeakLiveBlocks(), base);
}
