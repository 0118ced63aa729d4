/* The exporter's rows: HTTP/1.1 GETs of one path, one connection each, read
 * to the end of the answer.
 *
 *   scrape_loop PORT PATH N
 *       N scrapes of http://127.0.0.1:PORT/PATH, one after another; fails
 *       unless every answer is "200" with the same body length.
 *   scrape_loop --serve N PROGRAM ARG...
 *       starts PROGRAM (hollerix --serve ... 127.0.0.1:0 LIST), reads the
 *       port from its first line, scrapes /metrics until the first cycle is
 *       in it, then N times more, and ends it with SIGTERM: the whole life
 *       of an exporter that has checked its list once and been scraped. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static char *answer;
static size_t answer_size, answer_capacity;

/* One GET; returns the body's length, or -1. */
static long get(int port, const char *path, int *status)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    struct sockaddr_in to;
    memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_port = htons((unsigned short)port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || connect(fd, (struct sockaddr *)&to, sizeof to) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    char request[512];
    int n = snprintf(request, sizeof request, "GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", path);
    if (write(fd, request, (size_t)n) != n) {
        close(fd);
        return -1;
    }
    answer_size = 0;
    for (;;) {
        if (answer_capacity - answer_size < 65536) {
            answer_capacity = answer_capacity ? answer_capacity * 2 : 1 << 20;
            answer = realloc(answer, answer_capacity);
        }
        ssize_t got = read(fd, answer + answer_size, answer_capacity - answer_size - 1);
        if (got <= 0)
            break;
        answer_size += (size_t)got;
    }
    close(fd);
    answer[answer_size] = 0;
    char *body = strstr(answer, "\r\n\r\n");
    if (!body || sscanf(answer, "HTTP/1.%*d %d", status) != 1)
        return -1;
    return (long)(answer + answer_size - (body + 4));
}

static int scrapes(int port, const char *path, long n)
{
    long length = -2;
    for (long i = 0; i < n; ++i) {
        int status = 0;
        long got = get(port, path, &status);
        if (got < 0 || status != 200 || (length != -2 && got != length)) {
            fprintf(stderr, "scrape %ld: status %d, %ld bytes\n", i, status, got);
            return 1;
        }
        length = got;
    }
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && strcmp(argv[1], "--serve") != 0)
        return scrapes(atoi(argv[1]), argv[2], atol(argv[3]));
    if (argc < 4 || strcmp(argv[1], "--serve") != 0) {
        fprintf(stderr, "usage: scrape_loop PORT PATH N | scrape_loop --serve N PROGRAM ARG...\n");
        return 2;
    }
    int out[2];
    if (pipe(out) != 0)
        return 2;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        execvp(argv[3], argv + 3);
        _exit(127);
    }
    close(out[1]);
    char line[256];
    size_t used = 0;
    while (used < sizeof line - 1 && read(out[0], line + used, 1) == 1 && line[used] != '\n')
        ++used;
    line[used] = 0;
    char *colon = strrchr(line, ':');
    int port = colon ? atoi(colon + 1) : 0;
    int code = port > 0 ? 0 : 1;
    for (int tries = 0; code == 0; ++tries) {
        int status = 0;
        if (get(port, "/metrics", &status) >= 0 && strstr(answer, "\nhollerix_last_cycle_timestamp_seconds "))
            break;
        if (tries > 60000) {
            code = 1;
            break;
        }
        struct timespec pause = {0, 5000000};
        nanosleep(&pause, NULL);
    }
    if (code == 0)
        code = scrapes(port, "/metrics", atol(argv[2]));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        code = 1;
    return code;
}
