/* convert SONG.mid: the MML score of SONG.mid on standard output, as
 * `zelk SONG.mid -` writes it, through the library's C interface.
 *
 *   cc -std=c99 -o convert convert.c $(pkg-config --cflags --libs zelk)
 *   ./convert song.mid > song.zlk
 *
 * The texts of the diagnostics come from the installed catalog where there
 * is one, else from the library's built-in English texts. */
#include <stdio.h>
#include <stdlib.h>

#include <zelk/zelk_c.h>

/* The whole file, or NULL (with errno's reason on standard error). */
static uint8_t* read_file(const char* name, size_t* size) {
  FILE* in = fopen(name, "rb");
  uint8_t* bytes = NULL;
  size_t capacity = 0;
  *size = 0;
  if (in == NULL) {
    perror(name);
    return NULL;
  }
  for (;;) {
    if (*size == capacity) {
      uint8_t* larger = realloc(bytes, capacity = capacity * 2 + 65536);
      if (larger == NULL) break;
      bytes = larger;
    }
    const size_t n = fread(bytes + *size, 1, capacity - *size, in);
    *size += n;
    if (n == 0) break;
  }
  if (ferror(in) || !feof(in)) {
    perror(name);
    free(bytes);
    bytes = NULL;
  }
  fclose(in);
  return bytes;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fputs("usage: convert SONG.mid\n", stderr);
    return 2;
  }
  size_t size;
  uint8_t* bytes = read_file(argv[1], &size);
  if (bytes == NULL) return 1;

  zelk_catalog* catalog = NULL; /* none: the built-in texts */
  zelk_catalog_load("/usr/lib/zelk/zelk.dat", &catalog);
  zelk_options options;
  zelk_options_init(&options); /* the defaults, and options.size */
  options.input_name = argv[1];
  options.catalog = catalog;
  zelk_result result;
  zelk_result_init(&result);
  char* score = NULL;
  size_t score_size = 0;
  int status = zelk_convert_to_buffer(bytes, size, &options, &score, &score_size, &result);
  /* What was written, also when the conversion ended early. */
  if (score != NULL) fwrite(score, 1, score_size, stdout);
  if (status != ZELK_OK) {
    char text[512];
    zelk_format_diagnostic(&result, catalog, "zelk", text, sizeof text);
    fputs(text, stderr); /* "zelk: song.mid: unexpected end of file\n" */
  }
  zelk_free(score);
  zelk_result_free(&result);
  zelk_catalog_free(catalog);
  free(bytes);
  return status == ZELK_OK ? 0 : 1;
}
