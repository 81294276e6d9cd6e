#!/usr/bin/perl
# man_page_check.pl <man page> <program> [<args>...] [-- <program> <args>...]...
#
# Fails when a manual page has drifted from its program's help. Each invocation (separated by --)
# prints one help text; its exit status does not matter. Checked:
#   - every option the help names is named in the page;
#   - every option line of the help ("  --name ARG   description", the description possibly on
#     the lines below) has an entry in the page (.TP with the option in its tag) whose text holds
#     the help's description, ignoring case, spacing and a final full stop;
#   - the options of the help's usage lines are in the page's SYNOPSIS, and its "Rules:" line in
#     the page;
#   - every option the page describes or puts in its synopsis is one the help knows.
# An invocation with a word among its arguments (vantrel-cli va --help) is a command's help: its
# option lines are matched with the page's entries under ".SS va" or outside any .SS, and every
# option that subsection describes must be one of the command's.
use strict;
use warnings;

my ($page_file, @args) = @ARGV;
die "usage: $0 <man page> <program> [<args>...] [-- <program> <args>...]...\n" unless @args;
my $page_name = $page_file =~ s{.*/}{}r;

# --- the page -----------------------------------------------------------------------------------

# One roff line as plain text: font macros' words joined, escapes undone.
sub roff_text {
    my ($line) = @_;
    if ($line =~ /^\.(B|I|SM|SB)\s+(.*)$/) {
        $line = join ' ', roff_words($2);
    } elsif ($line =~ /^\.(BR|RB|BI|IB|IR|RI)\s+(.*)$/) {
        $line = join '', roff_words($2);
    } elsif ($line =~ /^\./) {
        return '';
    }
    $line =~ s/\\f(?:[BIRP]|\[[A-Z]*\])//g;
    $line =~ s/\\-/-/g;
    $line =~ s/\\&//g;
    $line =~ s/\\\(aq/'/g;
    $line =~ s/\\e/\\/g;
    $line =~ s/\\ / /g;
    return $line;
}

sub roff_words {
    my ($rest) = @_;
    my @words;
    while ($rest =~ /\G\s*(?:"((?:[^"]|"")*)"|(\S+))/gc) {
        push @words, defined $1 ? $1 =~ s/""/"/gr : $2;
    }
    return @words;
}

sub normal {
    my ($text) = @_;
    $text = lc $text;
    $text =~ s/\s+/ /g;
    $text =~ s/^ | $//g;
    $text =~ s/\.$//;
    return $text;
}

sub options_in {
    my ($text) = @_;
    my %seen;
    $seen{$1} = 1 while $text =~ /(?:^|[^a-zA-Z0-9-])(--[a-z0-9][a-z0-9-]*)/g;
    return keys %seen;
}

open my $fh, '<', $page_file or die "$page_file: $!\n";
my ($section, $subsection) = ('', '');
my (@entries, $entry, $tag_next);
my (%section_text, %subsection_text);
my $page_text = '';
while (my $line = <$fh>) {
    chomp $line;
    next if $line =~ /^\.\\"/;
    if ($line =~ /^\.SH\s+(.*)$/) {
        ($section, $subsection, $entry) = (join(' ', roff_words($1)), '', undef);
        next;
    }
    if ($line =~ /^\.SS\s+(.*)$/) {
        ($subsection, $entry) = (roff_text(join ' ', roff_words($1)), undef);
        next;
    }
    if ($line =~ /^\.TP/) {
        $entry = { tag => '', text => '', section => $section, subsection => $subsection };
        push @entries, $entry;
        $tag_next = 1;
        next;
    }
    if ($line =~ /^\.(PP|LP|P|IP|HP)\b/) {
        $entry = undef;
        next;
    }
    my $text = roff_text($line);
    next if $text eq '' && $line =~ /^\./;
    $page_text .= "$text\n";
    $section_text{$section} .= "$text\n";
    $subsection_text{$subsection} .= "$text\n" if $subsection ne '';
    next unless $entry;
    if ($tag_next) {
        $entry->{tag} = $text;
        $tag_next = 0;
    } else {
        $entry->{text} .= "$text ";
    }
}
close $fh;

# --- the help texts -----------------------------------------------------------------------------

my @runs = ([]);
for my $arg (@args) {
    if ($arg eq '--') { push @runs, [] } else { push @{ $runs[-1] }, $arg }
}

my $failed = 0;
sub fail {
    print STDERR "$page_name: $_[0]\n";
    $failed = 1;
}

my (%help_options, %scoped_options);
for my $run (@runs) {
    next unless @$run;
    my ($program, @program_args) = @$run;
    my ($scope) = grep { !/^-/ } @program_args;
    $scope //= '';
    my $where = $scope eq '' ? '' : " ($scope)";
    open my $out, '-|', $program, @program_args or die "$program: $!\n";
    my @lines = <$out>;
    close $out;
    chomp @lines;
    my $help = join "\n", @lines;
    fail("no help from @$run") if $help !~ /\S/;
    $help_options{$_} = 1 for options_in($help);

    # Usage lines: from "usage:" to the first empty line.
    my $usage = '';
    for my $line (@lines) {
        last if $usage ne '' && $line !~ /\S/;
        $usage .= "$line\n" if $usage ne '' || $line =~ /^usage:/i;
    }
    for my $option (options_in($usage)) {
        fail("$option$where is in the help's usage but not in the SYNOPSIS")
          unless grep { $_ eq $option } options_in($section_text{SYNOPSIS} // '');
    }

    # Option lines and the description below them; "Rules:" lines.
    my @described;
    for (my $i = 0; $i < @lines; ++$i) {
        if ($lines[$i] =~ /^Rules:\s*(.*)$/) {
            my $rules = normal($1);
            my $text = $scope eq '' ? $page_text : ($subsection_text{$scope} // '');
            fail("the rules$where \"$1\" are not in the page") if index(normal($text), $rules) < 0;
            next;
        }
        next unless $lines[$i] =~ /^(\s+)(?:-[a-zA-Z0-9], )?(--[a-z0-9][a-z0-9-]*)(?: <?[A-Z][A-Za-z0-9_.]*>?)?(?:\s{2,}(\S.*))?$/;
        my ($indent, $option, $description) = (length $1, $2, $3 // '');
        while ($i + 1 < @lines && $lines[$i + 1] =~ /^(\s+)(\S.*)$/ && length($1) > $indent
               && $2 !~ /^-/) {
            $description .= ($description eq '' ? '' : ' ') . $2;
            ++$i;
        }
        push @described, $option;
        $scoped_options{$scope}{$option} = 1;
        my @candidates = grep {
            my $e = $_;
            (grep { $_ eq $option } options_in($e->{tag}))
              && ($e->{subsection} eq '' || $e->{subsection} eq $scope)
        } @entries;
        if (!@candidates) {
            fail("$option$where has no entry in the page");
        } elsif (!grep { index(normal($_->{text}), normal($description)) >= 0 } @candidates) {
            fail("the entry of $option$where does not say what the help says: \"$description\"; "
                 . "the page says \"" . join('" or "', map { normal($_->{text}) } @candidates) . "\"");
        }
    }
}

# --- the other way round: nothing in the page that the programs do not have ---------------------

for my $entry (@entries) {
    for my $option (options_in($entry->{tag})) {
        my $scope = $entry->{subsection};
        if ($scope ne '' && $scoped_options{$scope}) {
            fail("the page describes $option under $scope, which $scope does not take")
              unless $scoped_options{$scope}{$option};
        } elsif (!$help_options{$option}) {
            fail("the page describes $option, which no help names");
        }
    }
}
for my $option (options_in($section_text{SYNOPSIS} // '')) {
    fail("the SYNOPSIS names $option, which no help names") unless $help_options{$option};
}
for my $option (sort keys %help_options) {
    fail("$option is in the help but not in the page")
      unless grep { $_ eq $option } options_in($page_text);
}
exit $failed;
