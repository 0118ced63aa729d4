/* A loopback TCP server for the connect rows: listens on 127.0.0.1 at a
 * free port, prints the port, and accepts and closes every connection until
 * it is ended. Usage: accept_server */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(void)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in at;
    memset(&at, 0, sizeof at);
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (fd < 0 || bind(fd, (struct sockaddr *)&at, sizeof at) != 0 || listen(fd, 4096) != 0
        || getsockname(fd, (struct sockaddr *)&at, &length) != 0) {
        perror("listen");
        return 2;
    }
    printf("%u\n", ntohs(at.sin_port));
    fflush(stdout);
    for (;;) {
        const int c = accept(fd, NULL, NULL);
        if (c >= 0)
            close(c);
    }
}
