#include "video/FrameIndex.h"

#include <algorithm>
#include <utility>

namespace {
constexpr int kGrowthSlots = 10;
}  // namespace

FrameIndex::FrameIndex() { Resize(60); }

FrameIndex::FrameIndex(GrowthRule rule) : mayGrow(std::move(rule)) { Resize(100); }

void FrameIndex::Grow() {
  if (!mayGrow || writeSlot < capacity - 1) return;
  if (!mayGrow(writeOffset)) return;
  Resize(static_cast<int>(writeSlot + 1 + kGrowthSlots));
}

std::uint64_t FrameIndex::MakeRoom(std::int64_t n) {
  Grow();
  DropOverwritten(writeOffset, n);
  return writeOffset;
}

void FrameIndex::Add(std::int64_t n) {
  MakeRoom(n);
  Place(n);
  writeOffset += static_cast<std::uint64_t>(n);
  writeSlot = (writeSlot + 1) % capacity;
  if (writeSlot == startSlot) writeOffset = 0;
}

void FrameIndex::AddHole(std::int64_t reserved) {
  Grow();
  Place(0);
  writeOffset += static_cast<std::uint64_t>(reserved);
  writeSlot = (writeSlot + 1) % capacity;
  if (writeSlot == startSlot) writeOffset = 0;
}

void FrameIndex::Place(std::int64_t n) {
  sizes[writeSlot] = n;
  offsets[writeSlot] = static_cast<std::int64_t>(writeOffset);
  serials[writeSlot] = ++recordsAdded;
}

void FrameIndex::DropOverwritten(std::uint64_t offset, std::int64_t n) {
  // The slots from writeSlot on hold the previous pass, laid out in slot order from byte 0; the
  // ones before it hold this pass and end at writeOffset. So only the previous pass can be
  // written over, and it is met in slot order.
  if (recordsAdded == static_cast<std::uint64_t>(writeSlot)) return;  // first pass: nothing older
  const auto end = offset + static_cast<std::uint64_t>(n);
  for (std::int64_t s = writeSlot; s < capacity; ++s) {
    if (sizes[s] == 0) continue;
    if (static_cast<std::uint64_t>(offsets[s]) >= end) break;
    sizes[s] = 0;
  }
}

std::int64_t FrameIndex::SlotFor(std::int64_t d) const {
  return ((writeSlot - 1 - d) % capacity + capacity) % capacity;
}

std::int64_t FrameIndex::SizeAt(std::int64_t d) const {
  if (d < 0 || d >= capacity || static_cast<std::uint64_t>(d) >= recordsAdded) return 0;
  return sizes[SlotFor(d)];
}

void FrameIndex::Reset() {
  writeSlot = startSlot = 0;
  writeOffset = 0;
  recordsAdded = 0;
  std::fill(sizes.begin(), sizes.end(), 0);
}

void FrameIndex::Resize(int n) {
  sizes.resize(n, 0);
  offsets.resize(n, 0);
  serials.resize(n, 0);
  capacity = n;
}
