/* The anchor of the sequential ICMP row: a plain C loop over one raw ICMP
 * socket (RFC 792), one echo request after another, each waited for up to
 * 10 seconds, replies matched by identifier and sequence number.
 * Usage: icmp_loop FILE, where each line of FILE is an IPv4 address.
 * Needs the right to open raw sockets. Prints how many were answered.
 * As the program does, the socket lets only echo replies and "destination
 * unreachable" through: without the filter it would also read back every
 * request it sends to loopback, twice the work. */
#include <arpa/inet.h>
#include <errno.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

static unsigned short checksum(const unsigned char *p, size_t n)
{
    unsigned long sum = 0;
    for (size_t i = 0; i + 1 < n; i += 2)
        sum += (unsigned long)p[i] << 8 | p[i + 1];
    if (n & 1)
        sum += (unsigned long)p[n - 1] << 8;
    while (sum >> 16)
        sum = (sum & 0xffff) + (sum >> 16);
    return (unsigned short)~sum;
}

static long long now_ms(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: icmp_loop FILE\n");
        return 2;
    }
    FILE *in = fopen(argv[1], "r");
    if (!in) {
        perror(argv[1]);
        return 2;
    }
    int fd = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (fd < 0) {
        perror("raw socket");
        return 2;
    }
    struct icmp_filter filter;
    filter.data = ~(1u << ICMP_ECHOREPLY | 1u << ICMP_DEST_UNREACH);
    if (setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter) < 0) {
        perror("ICMP_FILTER");
        return 2;
    }
    const unsigned short id = (unsigned short)getpid();
    unsigned short seq = 0;
    char address[64];
    long ok = 0, all = 0;
    while (fscanf(in, "%63s", address) == 1) {
        struct sockaddr_in to;
        memset(&to, 0, sizeof to);
        to.sin_family = AF_INET;
        if (inet_aton(address, &to.sin_addr) == 0)
            continue;
        ++all;
        ++seq;
        unsigned char packet[18] = {8, 0, 0, 0, id >> 8, id & 0xff, seq >> 8, seq & 0xff};
        memcpy(packet + 8, "Hi there!", 10);
        const unsigned short sum = checksum(packet, sizeof packet);
        packet[2] = sum >> 8;
        packet[3] = sum & 0xff;
        if (sendto(fd, packet, sizeof packet, 0, (struct sockaddr *)&to, sizeof to) < 0)
            continue;
        const long long deadline = now_ms() + 10000;
        for (;;) {
            const long long left = deadline - now_ms();
            if (left <= 0)
                break;
            struct pollfd p = {fd, POLLIN, 0};
            const int ready = poll(&p, 1, (int)left);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            unsigned char reply[1500];
            const ssize_t n = recv(fd, reply, sizeof reply, 0);
            if (n < 28)
                continue;
            const unsigned char *icmp = reply + (reply[0] & 0x0f) * 4;
            if (icmp + 8 > reply + n)
                continue;
            if (icmp[0] == 0 && (icmp[4] << 8 | icmp[5]) == id && (icmp[6] << 8 | icmp[7]) == seq) {
                ++ok;
                break;
            }
        }
    }
    fclose(in);
    close(fd);
    printf("%ld of %ld answered\n", ok, all);
    return 0;
}
