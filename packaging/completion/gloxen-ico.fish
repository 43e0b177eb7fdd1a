# fish completion for gloxen-ico
set -l commands list check fix extract sheet
complete -c gloxen-ico -f
complete -c gloxen-ico -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the images and what Windows shows'
complete -c gloxen-ico -n "not __fish_seen_subcommand_from $commands" -a check -d 'Report what is wrong'
complete -c gloxen-ico -n "not __fish_seen_subcommand_from $commands" -a fix -d 'Write a clean icon'
complete -c gloxen-ico -n "not __fish_seen_subcommand_from $commands" -a extract -d 'Save the images as PNG'
complete -c gloxen-ico -n "not __fish_seen_subcommand_from $commands" -a sheet -d 'Draw a contact sheet'
complete -c gloxen-ico -s h -l help -d 'Print the help'
complete -c gloxen-ico -n "not __fish_seen_subcommand_from $commands" -l version -d 'Print the version'
complete -c gloxen-ico -n '__fish_seen_subcommand_from list check' -l json -d 'Print JSON'
complete -c gloxen-ico -n '__fish_seen_subcommand_from check' -l strict -d 'Warnings fail too'
complete -c gloxen-ico -n '__fish_seen_subcommand_from check' -l for -x -a 'windows favicon any' -d 'The use whose sizes are checked'
complete -c gloxen-ico -n '__fish_seen_subcommand_from fix extract sheet' -s o -l output -r -F -d 'Output'
complete -c gloxen-ico -n '__fish_seen_subcommand_from fix' -l in-place -d 'Replace the icon itself'
complete -c gloxen-ico -n '__fish_seen_subcommand_from fix' -l png -x -a '256 all none' -d 'Images stored as PNG'
complete -c gloxen-ico -n '__fish_seen_subcommand_from extract' -l index -x -d 'Only this image'
complete -c gloxen-ico -n '__fish_seen_subcommand_from extract' -l size -x -a '16 20 24 32 40 48 64 96 128 256' -d 'Only this size'
complete -c gloxen-ico -n "__fish_seen_subcommand_from $commands" -k -a '(__fish_complete_suffix .ico .cur .png .gif .bmp .jpg .jpeg)'
