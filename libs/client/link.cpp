/*
 * Forwards stream opening, closing and waiting to the connection. The methods are const, so each
 * works through a local copy of the handle, which has to refer to the same connection.
 */
#include "client/link.hpp"

namespace tovik_client::link {

tovik::Result<std::pair<tovik_transport::SendStream, tovik_transport::RecvStream>> Link::open_control(
    tovik::Deadline deadline) const {
  tovik_transport::Connection handle = connection;
  return handle.open_bi(deadline);
}

void Link::close(std::uint32_t code, std::string_view reason) const {
  if (shared) return;
  tovik_transport::Connection handle = connection;
  handle.close(code, reason);
}

tovik::Status Link::closed(tovik::Deadline deadline) const {
  tovik_transport::Connection handle = connection;
  return handle.closed(deadline);
}

}  // namespace tovik_client::link
