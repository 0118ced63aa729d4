#pragma once

#include <QAbstractSocket>

// The component error number for a socket error.
int componentErrorFor(QAbstractSocket::SocketError error);
