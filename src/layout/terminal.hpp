// The electrical terminal of a component: a planar shape marking where electrical routing may start
// or end, and the layer on which routing leaves it.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "core/base_type.hpp"
#include "core/error_handler.hpp"
#include "core/layer.hpp"
#include "core/vector.hpp"

namespace tessel {

class CopyMemo;
class Structure;

// Store type 23. The structure is shared with whoever built the terminal (a plain copy shares it
// too); only `copy` through a memo copies it. Every terminal the system builds has a structure; a
// terminal without one comes only from the JSON reader.
class Terminal : public BaseType {
public:
    Terminal(const Layer& routing_layer = {}, std::shared_ptr<Structure> structure = nullptr);
    // Shares the structure, deep-copies the properties, new identity.
    Terminal(const Terminal& other) = default;
    ~Terminal() override;

    // Store type, the routing layer as one 64-bit value (layer in the low half), a presence byte for
    // the structure, then the structure's own key.
    bool append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const override;
    // repr: `Terminal(routing_layer=(L, D), structure=<repr>)`; str: `Terminal at (x, y)` at the
    // centre of the structure's bounds, or `Terminal with invalid structure:<message>`.
    std::string to_string(bool repr) const override;

    // A new terminal (new identity, no properties) on the same layer holding a transformed copy of
    // the structure. Transform errors go to `errors`; the terminal is still made.
    Terminal transformed(const Vector2i& translation, double rotation, double scaling, bool x_reflection,
                         ErrorHandler& errors) const;

    // The structure with class "terminal" (own) or "terminal dashed" (seen through a reference),
    // preceded by a centred name label when `name` is not empty and the configuration shows such
    // names; wrapped in a document over the structure's bounds unless `fragment_only`.
    std::string to_svg(bool fragment_only, const std::string& name, bool own, ErrorHandler& errors) const;

    // The copy made for this terminal within one deep copy; its structure is copied through the same
    // memo, so sharing among the copies mirrors sharing among the sources.
    static std::shared_ptr<Terminal> copy(const std::shared_ptr<Terminal>& source, CopyMemo& memo);

    // Same layer, and structures both absent or both present and geometrically equal.
    friend bool operator==(const Terminal& a, const Terminal& b);

    std::shared_ptr<Structure> structure;
    Layer routing_layer;
};

}  // namespace tessel
