/* The yardstick for loading a long list: the bare loop of read tests over the lines of a
 * file, access(line, R_OK) for each, the lines read as the program reads them (the whole
 * file, then split at each newline). Prints how many lines read. Usage: bare_access FILE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 2) return 2;
    int fd = open(argv[1], O_RDONLY);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0) return 2;
    char *text = malloc((size_t)st.st_size + 1);
    if (text == NULL) return 2;
    size_t have = 0;
    while (have < (size_t)st.st_size) {
        ssize_t got = read(fd, text + have, (size_t)st.st_size - have);
        if (got <= 0) break;
        have += (size_t)got;
    }
    close(fd);
    text[have] = '\0';
    long readable = 0;
    for (char *line = text; line < text + have;) {
        char *end = memchr(line, '\n', (size_t)(text + have - line));
        if (end == NULL) end = text + have;
        *end = '\0';
        if (*line && access(line, R_OK) == 0) ++readable;
        line = end + 1;
    }
    printf("%ld\n", readable);
    free(text);
    return 0;
}
