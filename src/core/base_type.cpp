// Root object: copies, moves, lazily drawn identity and GDSII properties.
#include "core/base_type.hpp"

#include <sys/random.h>

#include <cerrno>
#include <mutex>
#include <system_error>

#include "core/properties.hpp"
#include "core/text_utils.hpp"

namespace tessel {

namespace {
// Gives each object a 16-byte identity that is drawn at random only when first asked for, and
// defines what copying and moving carry along. `id` goes through `ensure_id`, which fills the
// bytes under one mutex shared by all objects and then publishes them through the atomic `id_set`;
// a reader that sees the flag set may read the bytes without the lock. Moves take the identity
// with them, copies never do. The text functions at the end convert identity bytes to and from
// their written form.
std::mutex identity_mutex;

void fill_random(uint8_t* out, std::size_t count) {
    std::size_t filled = 0;
    while (filled < count) {
        ssize_t got = getrandom(out + filled, count - filled, 0);
        // A signal may interrupt the call and a result may be short, so the loop resumes at
        // `filled` until the buffer is complete.
        if (got < 0) {
            if (errno == EINTR) continue;
            throw std::system_error(errno, std::generic_category(), "getrandom");
        }
        filled += static_cast<std::size_t>(got);
    }
}

}  // namespace

BaseType::BaseType(const BaseType& other) : store_type(other.store_type) {
    if (other.properties) properties = Properties::copy(*other.properties);
}

BaseType::BaseType(BaseType&& other) noexcept
    : store_type(other.store_type),
      properties(std::move(other.properties)),
      python_object(other.python_object),
      id_bytes(other.id_bytes),
      id_set(other.id_set.load(std::memory_order_acquire)) {
    // The moved-from object gives up wrapper and identity, so two objects never share either;
    // asked for its id again, it draws a new one.
    other.python_object = nullptr;
    other.id_bytes = {};
    other.id_set.store(false, std::memory_order_release);
}

// Only the properties are assigned: store type, identity and wrapper link of the target stay as
// they were.
BaseType& BaseType::operator=(const BaseType& other) {
    if (this != &other) copy_properties_from(other);
    return *this;
}

// Swaps everything, so `other` leaves with this object's former state. No lock is taken: neither
// object may be in use by another thread.
BaseType& BaseType::operator=(BaseType&& other) noexcept {
    if (this == &other) return *this;
    std::swap(store_type, other.store_type);
    std::swap(properties, other.properties);
    std::swap(python_object, other.python_object);
    std::swap(id_bytes, other.id_bytes);
    bool mine = id_set.load(std::memory_order_acquire);
    id_set.store(other.id_set.load(std::memory_order_acquire), std::memory_order_release);
    other.id_set.store(mine, std::memory_order_release);
    return *this;
}

BaseType::~BaseType() = default;

bool BaseType::append_cache_key(std::string&, CacheKeyOrdinals&) const { return false; }

std::string BaseType::id() const {
    ensure_id();
    return identity_text(id_bytes);
}

std::string BaseType::to_string(bool) const { return std::string(store_type_name(store_type)); }

void BaseType::ensure_id() const {
    if (id_set.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> lock(identity_mutex);
    // Another thread may have drawn the identity while this one waited; relaxed order suffices
    // because the mutex already orders the two.
    if (id_set.load(std::memory_order_relaxed)) return;
    // Drawn into a local, so a throw from `fill_random` leaves the object without an identity and
    // a later call can try again.
    std::array<uint8_t, 16> buffer;
    fill_random(buffer.data(), buffer.size());
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10: 0xB7 becomes 0x47,
    // and 0x5C becomes 0x9C.
    buffer[6] = static_cast<uint8_t>((buffer[6] & 0x4F) | 0x40);
    buffer[8] = static_cast<uint8_t>((buffer[8] & 0xBF) | 0x80);
    id_bytes = buffer;
    id_set.store(true, std::memory_order_release);
}

void BaseType::set_identity(const std::array<uint8_t, 16>& bytes) {
    // The same lock as in `ensure_id`, so a draw running at the same time cannot overwrite the
    // installed bytes.
    std::lock_guard<std::mutex> lock(identity_mutex);
    id_bytes = bytes;
    id_set.store(true, std::memory_order_release);
}

void BaseType::copy_properties_from(const BaseType& other) {
    if (other.properties)
        properties = Properties::copy(*other.properties);
    else
        properties.reset();
}

void BaseType::add_gds_property(std::shared_ptr<Properties>& slot, int64_t attribute, std::string value) {
    if (!slot) slot = std::make_shared<Properties>();
    auto& values = slot->entries.get_or_create("S_GDS_PROPERTY");
    // Appends even when the attribute is already present, so repeated attributes are kept in
    // order.
    values.emplace_back(PropertyArray{PropertyScalar{attribute}, PropertyScalar{std::move(value)}});
}

std::string identity_text(const std::array<uint8_t, 16>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0xF]);
    }
    return text;
}

bool parse_identity_text(std::string_view text, std::array<uint8_t, 16>& bytes) {
    bool braces = !text.empty() && text.front() == '{';
    if (braces) {
        if (text.size() < 2 || text.back() != '}') return false;
        text = text.substr(1, text.size() - 2);
    }
    // The ninth character decides for the whole text: a dash there makes all four mandatory,
    // otherwise any dash fails as a hex digit.
    bool dashes = text.size() > 8 && text[8] == '-';
    // Collected apart, so `bytes` is unchanged on failure.
    std::array<uint8_t, 16> result{};
    std::size_t pos = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        if (dashes && (i == 4 || i == 6 || i == 8 || i == 10)) {
            if (pos >= text.size() || text[pos] != '-') return false;
            ++pos;
        }
        if (pos + 2 > text.size()) return false;
        int hi = hex_digit_value(text[pos]);
        int lo = hex_digit_value(text[pos + 1]);
        if (hi < 0 || lo < 0) return false;
        result[i] = static_cast<uint8_t>(hi << 4 | lo);
        pos += 2;
    }
    // Refuses trailing characters: `pos` ends at 32 without dashes and at 36 with them.
    if (pos != text.size()) return false;
    bytes = result;
    return true;
}

}  // namespace tessel
