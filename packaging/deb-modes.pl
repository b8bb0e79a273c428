#!/usr/bin/perl
# deb-modes.pl DEB: gives every member of a .deb's ar archive mode 100644, as dpkg-deb writes
# them; cpack takes the modes its temporary files got from the umask (0664 under umask 002).
# Each member's 60-byte header holds its mode (8 bytes at 40) and size (10 at 48); data is
# padded to an even length.
use strict;
use warnings;

my $deb = $ARGV[0];
open(my $f, "+<:raw", $deb) or die "$deb: $!\n";
my $magic;
read($f, $magic, 8) == 8 && $magic eq "!<arch>\n" or die "$deb: not an ar archive\n";
while (read($f, my $h, 60) == 60) {
    my $size = substr($h, 48, 10) + 0;
    seek($f, -20, 1);
    print $f sprintf("%-8s", "100644");
    seek($f, 12 + $size + ($size % 2), 1);
}
close($f) or die "$deb: $!\n";
