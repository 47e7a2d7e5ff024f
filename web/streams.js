// The module's standard error, handed to the page byte for byte as each
// write comes: the programs' messages, whether or not they end a line.
mergeInto(LibraryManager.library, {
  fd_write: function (fd, iov, count, written) {
    if (fd !== 2) return 8; // EBADF: the programs write their output through the page's sink
    var total = 0;
    for (var i = 0; i < count; i++) {
      var at = HEAPU32[(iov + 8 * i) >>> 2], size = HEAPU32[(iov + 8 * i + 4) >>> 2];
      Module.pageStandardError(HEAPU8.slice(at, at + size));
      total += size;
    }
    HEAPU32[written >>> 2] = total;
    return 0;
  },
});
