// The service's reading threads: each accepts connections from the shared
// listener and reads their requests without blocking, all its connections in
// one epoll set, so a connection that sends nothing (or trickles) holds no
// thread of its own. A fixed reply (preflight, refusal, framing fault) and an
// answer that never waits are sent by the reading thread itself as far as the
// socket takes them at once; the rest, and every request whose answer may
// wait, is handed to the workers. A service runs a few of these loops (see
// ServiceOptions), each waking for its share of new connections. Each
// connection must send its request within the request deadline and the size
// bound, else it is closed without a reply. Memory grows with what a peer has
// sent, not with the number of idle peers.
//
// When no descriptor is left for a new connection, the loop refuses it (a
// spare descriptor kept for this is given up to accept and close it) instead
// of spinning or failing; it never ends the process. Loops refuse one at a
// time, so none loses its spare to another; a spare taken by some other
// thread of the process is opened again as soon as a descriptor is free. A
// run of failed accepts is logged once per loop.
#pragma once

#include <cstddef>
#include <functional>

#include "server/connection.hpp"
#include "server/reply_workers.hpp"
#include "server/socket_io.hpp"

namespace lorvane::server {

// Connections being read right now, over every running loop (for tests and
// diagnostics).
std::size_t connections_reading();

// Body of a reading thread: runs until the context's stop signal fires,
// then closes every connection still being read. `listener` is a listening
// socket in non-blocking mode; accepted connections are close-on-exec.
// `opened`, when given, is called once the loop is ready to accept, or with
// the reason it could not be made (then the loop returns at once).
void accept_loop(int listener, const ConnectionContext& context, ReplyWorkers& workers,
                 const std::function<void(Result<void>)>& opened = {}) noexcept;

}  // namespace lorvane::server
