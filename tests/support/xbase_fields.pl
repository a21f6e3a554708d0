#!/usr/bin/perl
# Prints the field list of a .dbf as perl's XBase reads it, one
# "NAME TYPE LENGTH DECIMALS" line per field: the independent reader's view.
use strict;
use warnings;
use XBase;
my $table = XBase->new($ARGV[0]) or die XBase->errstr;
for my $name ($table->field_names) {
    printf "%s %s %d %d\n", $name, $table->field_type($name), $table->field_length($name),
        $table->field_decimal($name);
}
