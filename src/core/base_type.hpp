// Root of every stored core object: store type, properties, Python back-link and lazy identity.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/store_type.hpp"

struct _object;  // the interpreter's object type, only ever handled through pointers here

namespace tessel {

class BaseType;
class Properties;

// Ordinals of sub-objects already written into a cache key, by address; and, when the caller sets
// it, the writer of the stored bytes of a sub-object that has no compact key of its own (false when
// it cannot write them). Persistence sets it (`cache_key_ordinals`); without it such keys cannot
// be made.
struct CacheKeyOrdinals : std::unordered_map<const void*, uint64_t> {
    bool (*stored_bytes)(const std::shared_ptr<const BaseType>& object, std::string& bytes) = nullptr;
};

class BaseType {
public:
    explicit BaseType(StoreType type) : store_type(type) {}
    // A copy is a new object: same kind, deep-copied properties, no identity, no wrapper.
    BaseType(const BaseType& other);
    BaseType(BaseType&& other) noexcept;
    BaseType& operator=(const BaseType& other);
    BaseType& operator=(BaseType&& other) noexcept;

    // Appends a compact byte form of the object to a cache key; false when the object has none and
    // the caller must serialise it instead.
    virtual bool append_cache_key(std::string& key, CacheKeyOrdinals& ordinals) const;
    // Identity text (draws the identity on first use). Throws std::system_error when the lock or the
    // random source fails.
    virtual std::string id() const;
    virtual ~BaseType();
    // repr form when `repr`, short str form otherwise.
    virtual std::string to_string(bool repr) const;

    // Draws the 16 random identity bytes (RFC 4122 version 4) unless already drawn.
    void ensure_id() const;
    bool has_id() const { return id_set.load(std::memory_order_acquire); }
    const std::array<uint8_t, 16>& identity() const { return id_bytes; }
    // Installs an identity given from outside (identifier setters, readers).
    void set_identity(const std::array<uint8_t, 16>& bytes);

    // Replaces the properties by a deep copy of the other's, or removes them.
    void copy_properties_from(const BaseType& other);
    // Appends the GDSII property (attribute, value) to "S_GDS_PROPERTY" of a properties slot,
    // creating the properties when the slot is empty.
    static void add_gds_property(std::shared_ptr<Properties>& slot, int64_t attribute, std::string value);

    StoreType store_type;
    std::shared_ptr<Properties> properties;
    // Borrowed back-link to the wrapper for ordinary classes; an owned reference for the
    // Python-backed classes (which release it themselves).
    _object* python_object = nullptr;

private:
    mutable std::array<uint8_t, 16> id_bytes{};
    mutable std::atomic<bool> id_set{false};
};

// 36-character lower-case text of 16 identity bytes (8-4-4-4-12).
std::string identity_text(const std::array<uint8_t, 16>& bytes);
// Parses identity text: optional braces, 32 hex digits of either case, dashes at all four
// standard places or nowhere. False on any violation.
bool parse_identity_text(std::string_view text, std::array<uint8_t, 16>& bytes);

}  // namespace tessel
