/* Prints the MusicBrainz disc ID that libdiscid reads from a CD device (its own table of
 * contents ioctls, answered by the preloaded shim), for the shim's cases to hold cdar's
 * against. */
#include <discid/discid.h>
#include <stdio.h>

int main(int argc, char** argv) {
  DiscId* disc = discid_new();
  int status = 0;
  if (argc != 2) {
    fprintf(stderr, "usage: discid_check DEVICE\n");
    status = 2;
  } else if (!discid_read_sparse(disc, argv[1], 0)) {
    fprintf(stderr, "discid_check: %s\n", discid_get_error_msg(disc));
    status = 1;
  } else {
    printf("%s\n", discid_get_id(disc));
  }
  discid_free(disc);
  return status;
}
