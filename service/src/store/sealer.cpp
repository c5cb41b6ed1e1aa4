#include "store/sealer.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace ostrel::store {

Sealer::Sealer(const Key& key) : key_(key) {
  // A separate key for hashing, derived from the main one, so hashes never reuse the cipher key.
  static constexpr char context[crypto_kdf_CONTEXTBYTES] = {'o', 's', 't', 'r', 'h', 'a', 's', 'h'};
  crypto_kdf_derive_from_key(hash_key_.data(), hash_key_.size(), 1, context, key_.data());
}

std::optional<Sealer> Sealer::from_key_file(const std::filesystem::path& path, std::string& error) {
  Key key{};
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    randombytes_buf(key.data(), key.size());
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      error = "cannot create the key file " + path.string() + ": " + std::strerror(errno);
      return std::nullopt;
    }
    bool written = ::write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size()) &&
                   ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
      error = "cannot write the key file " + path.string();
      return std::nullopt;
    }
    return Sealer(key);
  }
  if (fd < 0) {
    error = "cannot read the key file " + path.string() + ": " + std::strerror(errno);
    return std::nullopt;
  }
  struct stat info {};
  bool ok = ::fstat(fd, &info) == 0 && info.st_size == static_cast<off_t>(key.size()) &&
            ::read(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
  ::close(fd);
  if (!ok) {
    error = "the key file " + path.string() + " is not a key of this service";
    return std::nullopt;
  }
  if ((info.st_mode & 077) != 0) ::chmod(path.c_str(), 0600);
  return Sealer(key);
}

std::string Sealer::seal(std::string_view plain) const {
  if (plain.empty()) return {};
  std::string out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size(), '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                        reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                        key_.data());
  return out;
}

std::optional<std::string> Sealer::open(std::string_view sealed) const {
  if (sealed.empty()) return std::string{};
  if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data());
  const auto* box = nonce + crypto_secretbox_NONCEBYTES;
  std::size_t box_size = sealed.size() - crypto_secretbox_NONCEBYTES;
  std::string plain(box_size - crypto_secretbox_MACBYTES, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, box_size,
                                 nonce, key_.data()) != 0)
    return std::nullopt;
  return plain;
}

std::string Sealer::keyed_hash(std::string_view plain) const {
  std::string out(32, '\0');
  crypto_generichash(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                     reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
                     hash_key_.data(), hash_key_.size());
  return out;
}

}  // namespace ostrel::store
