/* The yardsticks' look helper: the least a C program does to read volume files and make
 * read tests outside the program that asks. It reads lines "v PATH" (the number in the
 * file PATH, "0" when there is none or it cannot be read) and "r PATH" ("1" when PATH
 * may be read, else "0") on its input and answers each with one line, until its input
 * ends. No protocol checks, no bounds, no stop signal: started once, asked, left. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(void)
{
    char line[4096];
    setvbuf(stdout, NULL, _IOLBF, 0);
    while (fgets(line, sizeof line, stdin)) {
        size_t n = strlen(line);
        if (n > 0 && line[n - 1] == '\n') line[--n] = '\0';
        if (n < 2) {
            puts("0");
            continue;
        }
        const char *path = line + 2;
        if (line[0] == 'r') {
            puts(access(path, R_OK) == 0 ? "1" : "0");
            continue;
        }
        int volume = 0;
        int fd = open(path, O_RDONLY | O_NONBLOCK);
        if (fd >= 0) {
            char buf[64];
            ssize_t got = read(fd, buf, sizeof buf - 1);
            if (got > 0) {
                buf[got] = '\0';
                volume = atoi(buf);
            }
            close(fd);
        }
        printf("%d\n", volume);
    }
    return 0;
}
