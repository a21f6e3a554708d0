#!/usr/bin/perl
# A .dbf as perl's XBase reads it, the independent reader's view: one
# "NAME TYPE LENGTH DECIMALS" line per field, or with --count the number of
# records, or with --values each record's values as it reads them, joined by '|'.
use strict;
use warnings;
use XBase;
my $option = @ARGV && $ARGV[0] =~ /^--/ ? shift @ARGV : '';
my $count = $option eq '--count';
my $table = XBase->new($ARGV[0]) or die XBase->errstr;
if ($option eq '--values') {
    for my $number (0 .. $table->last_record) {
        my ($deleted, @values) = $table->get_record($number);
        print join('|', map { defined $_ ? $_ : '' } @values), "\n";
    }
    exit;
}
if ($count) {
    print $table->last_record + 1, "\n";
    exit;
}
for my $name ($table->field_names) {
    printf "%s %s %d %d\n", $name, $table->field_type($name), $table->field_length($name),
        $table->field_decimal($name);
}
