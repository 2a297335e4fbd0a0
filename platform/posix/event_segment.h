// The layout of the user's shared event segment and the code that creates, checks and maps it.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <cstdint>
#include <string>

#include "platform/posix/event_table.h"

namespace kolamo {

// One process's hold on an event, in the table's shared pool: pid 0 marks a free entry, and an
// entry counts only for the slot generation it was made for.
struct EventHold {
  pid_t pid;  // the last store of a new hold
  uint32_t slot;
  uint32_t generation;
  uint32_t handles;
};

// Every field changes only under the table's mutex, and every change that another process may
// see half-done is a single store, so a process dying at any point leaves a consistent table.
struct EventSlot {
  uint32_t inUse;  // the last store of a creation: a slot is an event only once this is 1
  uint32_t generation;
  uint32_t manualReset;
  uint32_t signalled;
  char name[EventTable::kMaxNameBytes + 1];
};

struct SharedEventTable {
  uint64_t magic;  // kEventTableMagic once the segment is initialised
  pthread_mutex_t mutex;
  uint32_t wakeSequence;  // bumped on every set; waiters sleep on it as a futex
  EventSlot slots[EventTable::kMaxEvents];
  EventHold holds[EventTable::kMaxHolds];
};

inline constexpr uint64_t kEventTableMagic = 0x324556454f4d4c4bULL;  // "KLMOEVE2"

struct EventSegment {
  SharedEventTable* table = nullptr;
  uint64_t device = 0;  // which object was mapped, so a repair locks that one and no other
  uint64_t inode = 0;
  std::string path;     // the segment's file, for messages
  std::string failure;  // why the table is null: the file and what is wrong with it
};

// Maps the user's segment, creating and initialising it when needed. The table is null, and
// `failure` says why, when the segment cannot be created or mapped, is not owned by the user, is
// open to others, or has another layout.
EventSegment mapEventSegment();

void unmapEventSegment(SharedEventTable* table);

// The thread that the mutex's lock word names as its owner; 0 when it names none.
pid_t eventMutexOwner(const pthread_mutex_t& mutex);

// Whether the thread that the mutex's lock word names as its owner exists.
bool eventMutexOwnerAlive(const pthread_mutex_t& mutex);

// Initialises the table's mutex again when it is unusable: unrecoverable (an owner died and the
// next one did not mark it consistent), or a lock word that names no living thread or that the
// library refuses (overwritten). Done under the segment's file lock so that only one process
// does it; a mutex a living thread holds is left alone. False when the segment cannot be opened
// and locked, or the mutex is held by a living thread.
bool repairEventMutex(const EventSegment& segment);

}  // namespace kolamo
