#pragma once
// Password hashing with Argon2id (libsodium's interactive limits). Each hash takes 64 MiB, so at
// most two are computed at once; further callers wait for a slot.

#include <mutex>
#include <optional>
#include <semaphore>
#include <string>
#include <string_view>

namespace pitchwell {

class Passwords {
  public:
    // The stored form of a password (an encoded Argon2id string).
    std::string hash(std::string_view password);

    // Checks a log-in against the stored hash or, for a name without an account (none), against
    // the hash of an unguessable password: the same work either way, so the answer's timing does
    // not tell which names exist.
    bool verify(const std::optional<std::string>& stored, std::string_view password);

  private:
    std::counting_semaphore<2> slots_{2};
    std::once_flag nobody_once_;
    std::string nobody_hash_;
};

}  // namespace pitchwell
