#!/usr/bin/perl
# A .dbf as perl's XBase reads it, the independent reader's view: one
# "NAME TYPE LENGTH DECIMALS" line per field, or with --count the number of
# records.
use strict;
use warnings;
use XBase;
my $count = @ARGV && $ARGV[0] eq '--count' ? shift @ARGV : undef;
my $table = XBase->new($ARGV[0]) or die XBase->errstr;
if ($count) {
    print $table->last_record + 1, "\n";
    exit;
}
for my $name ($table->field_names) {
    printf "%s %s %d %d\n", $name, $table->field_type($name), $table->field_length($name),
        $table->field_decimal($name);
}
