#pragma once
// Where each record of the disk ring lies in its file. Records are laid end to end from byte 0;
// when the slots run out the ring wraps and writing restarts at byte 0 over the oldest records.
// Plain data: the lock of whoever holds the index guards it (one thread adds, another looks up).

#include <cstdint>
#include <functional>
#include <vector>

class FrameIndex {
 public:
  // Whether the index may take 10 more slots, given the bytes its records take up in this pass.
  using GrowthRule = std::function<bool(std::uint64_t bytesInUse)>;

  FrameIndex();                           // 60 slots; never grows
  explicit FrameIndex(GrowthRule mayGrow);  // 100 slots; grows at its last slot while mayGrow allows

  // Makes room for a record of n bytes (trailer included): grows when it may, and marks empty
  // the older records those bytes will cover from writeOffset on. The offset to write at.
  std::uint64_t MakeRoom(std::int64_t n);
  // Records a record of n bytes at writeSlot, at byte writeOffset (making room first, if the
  // writer did not).
  void Add(std::int64_t n);
  // Records a frame that could not be encoded or written: the slot advances (so delays stay
  // aligned with the memory ring) but reads as empty. A write that failed keeps the bytes it
  // was given (`reserved`), so the records after it lie where they would have, and the next
  // pass, which restarts at byte 0, writes over none of them sooner for it.
  void AddHole(std::int64_t reserved = 0);

  // The slot of the record d frames behind the newest (d = 0 is the newest).
  std::int64_t SlotFor(std::int64_t d) const;
  // Size of the record d frames behind the newest; 0 when nothing that far back is stored.
  std::int64_t SizeAt(std::int64_t d) const;

  void Reset();
  void Resize(int n);
  // Marks empty the older records that bytes [offset, offset + n) were written over: before a
  // record is added there, and after a write there failed halfway.
  void DropOverwritten(std::uint64_t offset, std::int64_t n);

  std::vector<std::int64_t> sizes;     // bytes by slot; 0 = empty (never written or overwritten)
  std::vector<std::int64_t> offsets;   // byte offset by slot
  std::vector<std::uint64_t> serials;  // which record (1, 2, ... since the reset) a slot holds
  std::int64_t capacity = 0;           // number of slots
  std::int64_t writeSlot = 0;          // slot of the next record
  std::int64_t startSlot = 0;          // slot at which writing restarts at byte 0; always 0
  std::uint64_t writeOffset = 0;       // byte offset of the next record
  std::uint64_t recordsAdded = 0;      // records (and holes) since the reset

 private:
  void Grow();
  void Place(std::int64_t n);

  GrowthRule mayGrow;  // empty: never grows
};
