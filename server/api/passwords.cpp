#include "passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace pitchwell {

namespace {

class Slot {
  public:
    explicit Slot(std::counting_semaphore<2>& slots) : slots_(slots) { slots_.acquire(); }
    ~Slot() { slots_.release(); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

  private:
    std::counting_semaphore<2>& slots_;
};

}  // namespace

std::string Passwords::hash(std::string_view password) {
    char out[crypto_pwhash_STRBYTES];
    Slot slot(slots_);
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        throw std::runtime_error("password hashing ran out of memory");
    }
    return out;
}

bool Passwords::verify(const std::optional<std::string>& stored, std::string_view password) {
    // Made on the first log-in rather than at start, which must stay quick; that first log-in
    // pays for it whether or not its name exists.
    std::call_once(nobody_once_, [this] {
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        nobody_hash_ = hash(std::string_view(reinterpret_cast<const char*>(random), sizeof random));
    });
    const std::string& against = stored ? *stored : nobody_hash_;
    Slot slot(slots_);
    const bool matches =
        crypto_pwhash_str_verify(against.c_str(), password.data(), password.size()) == 0;
    return matches && stored.has_value();
}

}  // namespace pitchwell
