#!/bin/sh
# Compiler launcher: runs the compile through ccache, first removing a precompiled header (.gch) the
# compile is about to replace. The precompiled header is built beside the header it precompiles, so
# an old one left there is found by the preprocessor run ccache keys the compile on: the header's
# text is then taken from the old precompiled header instead of from this checkout's headers, and a
# result compiled from other headers, elsewhere, can be served. Without it the key covers the
# headers' own content, which is the same in every checkout where they are unchanged.
prev=
for arg do
  if [ "$prev" = "-o" ]; then
    case $arg in *.gch) rm -f -- "$arg" ;; esac
  fi
  prev=$arg
done
exec ccache "$@"
