/*
 * Holds one process-wide pointer to the installed link without owning it; the release store pairs
 * with the acquire load.
 */
#include "TActionLink.h"

#include <atomic>

namespace {
std::atomic<const TActionLink*> installed{nullptr};
} // namespace

TActionLink::~TActionLink() = default;

const TActionLink* TActionLink::Get() { return installed.load(std::memory_order_acquire); }

void TActionLink::Install(const TActionLink* link) { installed.store(link, std::memory_order_release); }
