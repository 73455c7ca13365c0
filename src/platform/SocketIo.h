#pragma once

#include <cstddef>

// Whole transfers on a stream socket: repeated until every byte has moved. False when the peer
// has gone or the socket failed; interrupted calls are retried.
bool SendAll(int socket, const void* data, size_t length);
bool ReceiveAll(int socket, void* data, size_t length);
