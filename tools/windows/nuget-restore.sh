# Sourced by the scripts that take a NuGet package for the Windows build. Defines
#   nuget_restore <who> <package> <version> <packages folder>
# which restores that one version of the package with the machine's dotnet client into the
# folder, laid out as NuGet lays out a packages folder (<folder>/<lower-case id>/<version>/).
# <who> names the calling script in the error message.
nuget_restore() {
  local who="$1" package="$2" version="$3" packages="$4"
  command -v dotnet >/dev/null || { echo "$who: the dotnet client is not installed" >&2; return 1; }
  local project
  project="$(mktemp -d)"
  # A project that only names the package: restoring it fetches the package and nothing else.
  cat >"$project/restore.csproj" <<PROJECT
<Project Sdk="Microsoft.NET.Sdk">
  <PropertyGroup>
    <TargetFramework>netstandard2.0</TargetFramework>
  </PropertyGroup>
  <ItemGroup>
    <PackageReference Include="$package" Version="[$version]" />
  </ItemGroup>
</Project>
PROJECT
  local status=0
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$project/restore.csproj" --packages "$packages" --nologo -v quiet >&2 || status=$?
  rm -rf "$project"
  return "$status"
}
