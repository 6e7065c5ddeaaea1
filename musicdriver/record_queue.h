// A fixed-capacity first-in first-out queue of driver records, used on one thread only.
#pragma once

#include <array>
#include <cstddef>

namespace k3 {

template <typename T, std::size_t Capacity> class RecordQueue {
  public:
    bool Full() const { return size_ == Capacity; }
    bool Empty() const { return size_ == 0; }
    std::size_t Size() const { return size_; }
    static constexpr std::size_t capacity() { return Capacity; }

    // The free slot is head_ plus size_, wrapped: with a Capacity of 4, head_ 3 and size_ 2, the
    // item goes into slot 1.
    [[nodiscard]] bool Push(const T& item) {
        if (Full()) {
            return false;
        }
        items_[(head_ + size_) % Capacity] = item;
        ++size_;
        return true;
    }
    const T& Front() const { return items_[head_]; }
    const T& At(std::size_t index) const { return items_[(head_ + index) % Capacity]; } // 0: front
    // Needs a queue that is not empty, as Front does: at size_ 0 the unsigned count would wrap to
    // a huge number and Empty would turn false.
    void Pop() {
        head_ = (head_ + 1) % Capacity;
        --size_;
    }
    void Clear() { head_ = size_ = 0; }

  private:
    std::array<T, Capacity> items_{};
    std::size_t head_ = 0;
    std::size_t size_ = 0;
};

} // namespace k3
