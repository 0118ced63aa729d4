#include "SocketErrors.h"

#include "core/ComponentTypes.h"

int componentErrorFor(QAbstractSocket::SocketError error)
{
    switch (error) {
    case QAbstractSocket::HostNotFoundError:
        return ComponentError::HostNotFound;
    case QAbstractSocket::ConnectionRefusedError:
        return ComponentError::ConnectionRefused;
    case QAbstractSocket::RemoteHostClosedError:
        return ComponentError::ConnectionLost;
    case QAbstractSocket::SocketTimeoutError:
        return ComponentError::Timeout;
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return ComponentError::Tls;
    default:
        return ComponentError::Network;
    }
}
