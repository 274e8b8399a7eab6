// Extraction through the connectivity cache, and the nets of `extract_connectivity` with the
// warnings about undeclared layers, unreported and dangling terminals.
#pragma once

#include <memory>
#include <vector>

#include "circuit/connectivity.hpp"

namespace tessel {

struct ErrorHandler;
struct VirtualNetMember;

// The shared result of the component's extraction (without conductors), null on failure (the
// error copied into `errors` unless it holds one). The extraction's warnings are kept in the
// result and, with `replay_warnings`, raised on `errors` on every call. `key_failed`, when given,
// is set (never reset) when no cache key could be formed and the extraction ran uncached.
std::shared_ptr<const ExtractionResult> cached_extract_nets(const Component& component,
                                                            const ConnectivityOptions& options, ErrorHandler& errors,
                                                            bool replay_warnings, bool* key_failed);

// The nets with each member's reference resolved to the component's own reference (null for its
// own terminals); empty when the extraction failed or found nothing.
std::vector<std::vector<VirtualNetMember>> extract_connectivity(const Component& component,
                                                                const ConnectivityOptions& options,
                                                                ErrorHandler& errors, bool* key_failed);

}  // namespace tessel
