SELECT 
  a.[x]]y], 
  a.[given]
FROM 
  "o""x".["my""t"] a, 
  "dbo".["a]]b"] b