/* The anchor of the TCP rows: a plain C loop of socket, connect and close
 * over the targets of a list, one after another, as blocking calls.
 * Usage: connect_loop FILE, where each line of FILE is "ADDRESS PORT".
 * Prints how many connects succeeded. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: connect_loop FILE\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        perror(argv[1]);
        return 2;
    }
    char address[64];
    unsigned port;
    long ok = 0, all = 0;
    while (fscanf(in, "%63s %u", address, &port) == 2) {
        struct sockaddr_in to;
        memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        to.sin_port = htons((unsigned short)port);
        if (inet_aton(address, &to.sin_addr) == 0)
            continue;
        ++all;
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            continue;
        if (connect(fd, (struct sockaddr *)&to, sizeof to) == 0)
            ++ok;
        close(fd);
    }
    fclose(in);
    printf("%ld of %ld connected\n", ok, all);
    return 0;
}
