#!/usr/bin/perl
# Prints a dBASE table as an independent reader sees it: a line of field
# names, then one line per record, fields separated by tabs. Binary memos
# come as hexadecimal; texts are decoded from CP1252, their tabs, line ends
# and backslashes escaped.
use strict;
use warnings;
use Encode qw(decode);
use XBase;

binmode STDOUT, ':encoding(UTF-8)';

my $table = XBase->new(shift @ARGV) or die XBase->errstr;
my @types = $table->field_types;
print join("\t", $table->field_names), "\n";
for my $i (0 .. $table->last_record) {
    my ($deleted, @values) = $table->get_record($i);
    die $table->errstr unless defined $deleted;
    next if $deleted;
    my @shown;
    for my $k (0 .. $#values) {
        my $value = defined $values[$k] ? $values[$k] : '';
        if ($types[$k] eq 'B') {
            $value = unpack('H*', $value);
        } else {
            $value = decode('cp1252', $value);
            $value =~ s/\\/\\\\/g;
            $value =~ s/\t/\\t/g;
            $value =~ s/\n/\\n/g;
            $value =~ s/\r/\\r/g;
        }
        push @shown, $value;
    }
    print join("\t", @shown), "\n";
}
