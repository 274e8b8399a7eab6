// Extraction through the connectivity cache, and the nets of `extract_connectivity` with the
// warnings about undeclared layers, unreported and dangling terminals.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "circuit/netlist/connectivity.hpp"

namespace tessel {

struct ErrorHandler;
struct TreeKeyWitness;
struct VirtualNetMember;

// The shared result of the component's extraction (without conductors), null on failure (the
// error copied into `errors` unless it holds one). The extraction's warnings are kept in the
// result and, with `replay_warnings`, raised on `errors` on every call. `key_failed`, when given,
// is set (never reset) when no cache key could be formed and the extraction ran uncached.
// `witness`, when given, is filled while the tree is keyed.
std::shared_ptr<const ExtractionResult> cached_extract_nets(const Component& component,
                                                            const ConnectivityOptions& options, ErrorHandler& errors,
                                                            bool replay_warnings, bool* key_failed,
                                                            TreeKeyWitness* witness = nullptr);

// The same under `key`, the connectivity cache key of the component and options formed already.
std::shared_ptr<const ExtractionResult> cached_extract_nets(const std::string& key, const Component& component,
                                                            const ConnectivityOptions& options, ErrorHandler& errors,
                                                            bool replay_warnings);

// Appends the bytes of every option to a cache key, sets and component sets in a fixed order: a
// connectivity cache key is the tree's key with structures followed by these.
void append_connectivity_option_key(std::string& key, const ConnectivityOptions& options);

// `cached_extract_nets` with replayed warnings, framed by the checks of `extract_connectivity`:
// undeclared layers and unreported terminals before, dangling terminals after. Null when the
// extraction failed. `witness` as for `cached_extract_nets`.
std::shared_ptr<const ExtractionResult> checked_extraction(const Component& component,
                                                           const ConnectivityOptions& options, ErrorHandler& errors,
                                                           bool* key_failed, TreeKeyWitness* witness = nullptr);

// The result's nets with each member's reference resolved to the component's own reference;
// empty after reporting a member whose reference ordinal is past the component's references.
std::vector<std::vector<VirtualNetMember>> resolve_extracted_nets(const Component& component,
                                                                  const ExtractionResult& result,
                                                                  ErrorHandler& errors);

// The nets with each member's reference resolved to the component's own reference (null for its
// own terminals); empty when the extraction failed or found nothing.
std::vector<std::vector<VirtualNetMember>> extract_connectivity(const Component& component,
                                                                const ConnectivityOptions& options,
                                                                ErrorHandler& errors, bool* key_failed);

}  // namespace tessel
