#!/usr/bin/env python3
"""prosite_shape.py: the shape of a set of PROSITE patterns, to set a generated database
(bench/gen_prosite) beside the published patterns it imitates (bench/prosite_sample.txt).

    bench/prosite_shape.py FILE...

Each FILE is PROSITE's data file format (the PA lines of each entry joined) or lines of "AC
PATTERN". Prints the element counts, the share of each kind of element, set sizes, x counts and
ranges, anchors, fixed-length forms, and how often the patterns match at random: the expected
matches a start of each pattern's forms together, on residues of UniProtKB/Swiss-Prot's
composition (a factor an element: the sum over its counts n of share^n).
"""
import collections
import re
import sys

COMPOSITION = dict(A=8.25, R=5.53, N=4.06, D=5.45, C=1.37, Q=3.93, E=6.75, G=7.07, H=2.27, I=5.96,
                   L=9.66, K=5.84, M=2.42, F=3.86, P=4.70, S=6.56, T=5.34, W=1.08, Y=2.92, V=6.87)
TOTAL = sum(COMPOSITION.values())
ELEMENT = re.compile(r'^(\[[^\]]*\]|\{[^}]*\}|x|[A-Z])(?:\((\d+)(?:,(\d+))?\))?$')


def patterns(path):
    found, pattern = [], ''
    for line in open(path):
        if line.startswith('PA   '):
            pattern += line[5:].strip()
        elif line.startswith('//'):
            if pattern:
                found.append(pattern.rstrip('.'))
            pattern = ''
        elif re.match(r'^PS\d+ ', line):
            found.append(line.split(None, 1)[1].strip().rstrip('.'))
    return found


def share(body):
    if body == 'x':
        return 1.0
    named = sum(COMPOSITION.get(c, 0) for c in body.strip('[]{}<>')) / TOTAL
    return 1 - named if body.startswith('{') else named


def describe(path):
    found = patterns(path)
    kinds, sets, excluded, xs = (collections.Counter() for _ in range(4))
    elements, rates, forms = [], [], []
    anchors = collections.Counter()
    for pattern in found:
        parts = pattern.split('-')
        elements.append(len(parts))
        anchors['<'] += pattern.startswith('<')
        anchors['>'] += pattern.endswith('>') and not pattern.endswith('>]')
        anchors['[..>]'] += pattern.endswith('>]')
        rate, count = 1.0, 1
        for part in parts:
            body, low, high = ELEMENT.match(part.strip('<>')).groups()
            low = int(low) if low else 1
            high = int(high) if high else low
            if body == 'x':
                kinds['x'] += 1
                xs[f'x({low},{high})' if low != high else f'x({low})'] += 1
            elif body.startswith('['):
                kinds['set'] += 1
                sets[len(body.strip('[]<>'))] += 1
            elif body.startswith('{'):
                kinds['excluded'] += 1
                excluded[len(body.strip('{}'))] += 1
            else:
                kinds['residue'] += 1
            rate *= sum(share(body) ** n for n in range(low, high + 1))
            count *= high - low + 1
        rates.append(rate)
        forms.append(count)
    n = len(found)
    total = sum(kinds.values())
    rates.sort()
    print(f'{path}: {n} patterns')
    print(f'  elements: mean {sum(elements) / n:.1f}, {min(elements)} to {max(elements)}')
    print('  kinds: ' + ', '.join(f'{k} {100 * v / total:.1f}%' for k, v in kinds.most_common()))
    print(f'  set sizes: mean {sum(k * v for k, v in sets.items()) / max(1, sum(sets.values())):.2f}, '
          + ' '.join(f'{k}:{v}' for k, v in sorted(sets.items())))
    print('  excluded sizes: ' + ' '.join(f'{k}:{v}' for k, v in sorted(excluded.items())))
    print('  x: ' + ' '.join(f'{k}:{v}' for k, v in xs.most_common(12)))
    print(f'  anchors: < {anchors["<"]}, > {anchors[">"]}, [..>] {anchors["[..>]"]}')
    print(f'  forms: mean {sum(forms) / n:.2f}, most {max(forms)}')
    print(f'  random matches a start: median {rates[n // 2]:.2e}, 90% {rates[9 * n // 10]:.2e}, '
          f'most {rates[-1]:.2e}; all patterns together {sum(rates):.3g}')


for argument in sys.argv[1:]:
    describe(argument)
