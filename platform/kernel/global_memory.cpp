// Movable global memory with 16-bit handles. Each block's storage is its own heap allocation,
// so when a block moves its old storage is really freed and a pointer kept from before is
// caught by the address sanitizer instead of quietly reading stale bytes.
#include "kernel/faults.h"
#include "kernel/kernel.h"

#include <cstring>
#include <map>
#include <memory>

namespace win16 {
namespace {

// Windows 3.1 in enhanced mode gave one block at most 16 MB less 64 KB.
constexpr DWORD MaxBlockBytes = 0xFF0000;
// Fresh bytes that the caller did not ask to be zeroed hold this, so code that relies on
// zeroes it never asked for shows up in tests.
constexpr unsigned char FreshByte = 0xA5;

struct Block {
    std::unique_ptr<unsigned char[]> storage; // null for an empty (discarded) block
    DWORD size = 0;
    unsigned locks = 0;
};

struct MemoryState {
    std::map<HGLOBAL, Block> blocks;
    HGLOBAL lastHandle = 0;
    std::size_t liveBytes = 0;
    unsigned lockedBlocks = 0;
#if defined(__SANITIZE_ADDRESS__)
    bool moveOnUnlock = true;
#else
    bool moveOnUnlock = false;
#endif
};

MemoryState& Memory() {
    static MemoryState state;
    return state;
}

Block* Find(HGLOBAL handle) {
    auto found = Memory().blocks.find(handle);
    return found == Memory().blocks.end() ? nullptr : &found->second;
}

// Handles are handed out in turn rather than reused at once, so a stale handle seldom names a
// new block by accident.
HGLOBAL NextHandle() {
    MemoryState& memory = Memory();
    for (unsigned tries = 0; tries < 0xFFFF; ++tries) {
        HGLOBAL handle = static_cast<HGLOBAL>(memory.lastHandle + 1);
        memory.lastHandle = handle;
        if (handle != 0 && !memory.blocks.count(handle)) {
            return handle;
        }
    }
    return 0;
}

std::unique_ptr<unsigned char[]> NewStorage(DWORD bytes) {
    if (bytes == 0) {
        return nullptr;
    }
    return std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[bytes]);
}

// Gives the block new storage holding the same bytes, and frees the old.
[[nodiscard]] bool Move(Block& block) {
    if (!block.storage) {
        return true;
    }
    std::unique_ptr<unsigned char[]> moved = NewStorage(block.size);
    if (!moved) {
        return false;
    }
    std::memcpy(moved.get(), block.storage.get(), block.size);
    block.storage = std::move(moved);
    return true;
}

} // namespace

unsigned LiveBlocks() {
    return static_cast<unsigned>(Memory().blocks.size());
}
unsigned LockedBlocks() {
    return Memory().lockedBlocks;
}
std::size_t LiveBlockBytes() {
    return Memory().liveBytes;
}
void SetMoveOnUnlock(bool move) {
    Memory().moveOnUnlock = move;
}

} // namespace win16

using win16::KernelCall;

extern "C" {

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) {
    using namespace win16;
    if (NextCall(KernelCall::GlobalAlloc) != Planned::Nothing || bytes > MaxBlockBytes) {
        return 0;
    }
    // As in Windows, a block of no bytes is a valid handle whose lock gives no pointer.
    Block block;
    block.size = bytes;
    block.storage = NewStorage(bytes);
    if (bytes && !block.storage) {
        return 0;
    }
    HGLOBAL handle = NextHandle();
    if (!handle) {
        return 0;
    }
    if (bytes) {
        std::memset(block.storage.get(), flags & GMEM_ZEROINIT ? 0 : FreshByte, bytes);
    }
    MemoryState& memory = Memory();
    memory.blocks.emplace(handle, std::move(block));
    memory.liveBytes += bytes;
    NoteBlockCountChanged(LiveBlocks(), memory.liveBytes);
    return handle;
}

void* GlobalLock(HGLOBAL handle) {
    using namespace win16;
    bool failed = NextCall(KernelCall::GlobalLock) != Planned::Nothing;
    Block* block = Find(handle);
    if (failed || !block || !block->storage) {
        return nullptr;
    }
    if (block->locks++ == 0) {
        ++Memory().lockedBlocks;
    }
    return block->storage.get();
}

BOOL GlobalUnlock(HGLOBAL handle) {
    using namespace win16;
    Block* block = Find(handle);
    if (!block || block->locks == 0) {
        return FALSE;
    }
    if (--block->locks > 0) {
        return TRUE;
    }
    --Memory().lockedBlocks;
    if (Memory().moveOnUnlock) {
        static_cast<void>(Move(*block)); // where it cannot move it simply stays
    }
    return FALSE;
}

HGLOBAL GlobalReAlloc(HGLOBAL handle, DWORD bytes, UINT flags) {
    using namespace win16;
    bool failed = NextCall(KernelCall::GlobalReAlloc) != Planned::Nothing;
    Block* block = Find(handle);
    // A locked block may move only when the caller says so, as in Windows.
    if (failed || !block || bytes > MaxBlockBytes || (block->locks && !(flags & GMEM_MOVEABLE))) {
        return 0;
    }
    std::unique_ptr<unsigned char[]> storage = NewStorage(bytes);
    if (bytes && !storage) {
        return 0;
    }
    DWORD kept = std::min(bytes, block->size);
    if (kept) {
        std::memcpy(storage.get(), block->storage.get(), kept);
    }
    if (bytes > kept) {
        std::memset(storage.get() + kept, flags & GMEM_ZEROINIT ? 0 : FreshByte, bytes - kept);
    }
    MemoryState& memory = Memory();
    memory.liveBytes = memory.liveBytes - block->size + bytes;
    block->storage = std::move(storage); // the old storage is freed here: the block has moved
    block->size = bytes;
    if (!block->storage && block->locks) {
        block->locks = 0; // a discarded block holds no lock
        --memory.lockedBlocks;
    }
    NoteBlockCountChanged(LiveBlocks(), memory.liveBytes);
    return handle;
}

HGLOBAL GlobalFree(HGLOBAL handle) {
    using namespace win16;
    Block* block = Find(handle);
    if (!block || block->locks) {
        return handle; // Windows frees no locked block
    }
    MemoryState& memory = Memory();
    memory.liveBytes -= block->size;
    memory.blocks.erase(handle);
    return 0;
}

DWORD GlobalSize(HGLOBAL handle) {
    win16::Block* block = win16::Find(handle);
    return block ? block->size : 0;
}

} // extern "C"
