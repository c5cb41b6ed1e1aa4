#pragma once
// The compact forms a reading crosses process boundaries in: the request (limits, file name,
// options) and the result. Fixed-width numbers and length-prefixed texts, in field order; both
// ends are this program, so there is no versioning, but a damaged or cut form is refused.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "statements/apart.h"
#include "statements/read.h"

namespace ostrel::statements {

struct Request {
  Limits limits;
  std::string file_name;
  ReadOptions options;
};

std::string encode_request(const Request& r);
// Leaves `rest` at what follows the request (the file's bytes).
std::optional<Request> decode_request(std::string_view bytes, std::string_view& rest);
std::string encode_result(const ReadResult& r);
std::optional<ReadResult> decode_result(std::string_view bytes);

// One message with descriptors over a Unix socket of messages (SOCK_SEQPACKET); received
// descriptors are close-on-exec. receive_with_fds returns the payload's length, 0 at the end of
// the socket, receive_failed when the socket fails, and refused_message for a message that
// brought other than `want` descriptors (those it brought are closed).
inline constexpr long receive_failed = -1, refused_message = -2;
bool send_with_fds(int socket, std::string_view payload, std::span<const int> fds);
long receive_with_fds(int socket, char* payload, std::size_t size, std::vector<int>& fds, std::size_t want);

}  // namespace ostrel::statements
