SELECT 
  a.[order date], 
  a.[2nd], 
  a.[a-b], 
  a.[x y], 
  a.plain_1
FROM 
  t a