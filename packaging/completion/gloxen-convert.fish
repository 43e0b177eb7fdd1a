# fish completion for gloxen-convert
set -l sizes original 16 20 24 32 40 48 64 96 128 256
complete -c gloxen-convert -s o -l output -r -F -d 'Icon file, or folder for all icons'
complete -c gloxen-convert -l size -x -a "$sizes" -d 'Sizes of the icon, comma-separated'
complete -c gloxen-convert -l depth -x -a '1 4 8 15 16 24 32' -d 'Colour depths in bits, comma-separated'
complete -c gloxen-convert -l transparent -x -a 'off top-left' -d 'Transparent colour (or #RRGGBB)'
complete -c gloxen-convert -l allow-large -d 'Write icons larger than 256 x 256'
complete -c gloxen-convert -l png -x -a 'all 16 20 24 32 40 48 64 96 128 256' -d 'Sizes stored as PNG'
complete -c gloxen-convert -l alpha -x -a 'keep off' -d "The picture's own opacity"
complete -c gloxen-convert -l filter -x -a 'nearest box lanczos' -d 'Scaling filter'
complete -c gloxen-convert -l full-decode -d 'Read JPEG pictures at full size for smooth scaling'
complete -c gloxen-convert -l fit -x -a 'stretch pad crop' -d 'How the picture fits the icon'
complete -c gloxen-convert -l background -x -d 'Colour around a padded picture (#RRGGBB)'
complete -c gloxen-convert -l combine -d 'Several pictures into one icon'
complete -c gloxen-convert -l no-enlarge -d 'Refuse an image larger than its picture'
complete -c gloxen-convert -l cursor -d 'Write a cursor (.cur)'
complete -c gloxen-convert -l hotspot -x -d "Cursor hot spot X,Y in the picture's pixels"
complete -c gloxen-convert -l preset -x -a 'windows favicon legacy' -d 'A named set of options'
complete -c gloxen-convert -s j -l jobs -x -d 'Pictures converted at the same time'
complete -c gloxen-convert -l memory -x -d 'Most memory the conversions may use (512M, 4G)'
complete -c gloxen-convert -s v -l verbose -d 'One line per icon written'
complete -c gloxen-convert -s h -l help -d 'Print the options'
complete -c gloxen-convert -l version -d 'Print the version'
complete -c gloxen-convert -k -x -a '(__fish_complete_suffix .bmp .dib .jpg .jpeg .jpe .png .gif .ico .svg .webp)'
